# The layers and what each may include. A product folder includes only the folders of the
# layers below it (and its own); anything else is reported.
#
# In a configure run: include() this file and call kalvor_check_layers(<root> RESULT <var>).
# As a script: cmake -DROOT=<root> -P check_layers.cmake  (fails with the list of errors).
set(KALVOR_LAYERS bytes proto link device ops ui app cli)
set(KALVOR_MAY_INCLUDE_bytes "")
set(KALVOR_MAY_INCLUDE_proto bytes)
set(KALVOR_MAY_INCLUDE_link bytes proto)
# device/ links no serial port: it reads and writes bytes, never a line.
set(KALVOR_MAY_INCLUDE_device bytes proto)
set(KALVOR_MAY_INCLUDE_ops bytes proto link device)
set(KALVOR_MAY_INCLUDE_ui bytes proto link device ops)
set(KALVOR_MAY_INCLUDE_app bytes proto link device ops ui)
set(KALVOR_MAY_INCLUDE_cli bytes proto link device ops)
# Folders beside the product that it must never include.
set(KALVOR_NOT_PRODUCT sim tests bench)
# The project's headers included without a folder (generated ones), and the layers that may
# use each. A quoted include without a folder that is neither here nor beside the including
# file is reported: the check cannot tell where it belongs.
set(KALVOR_FOLDERLESS kalvor_version.h)
set(KALVOR_FOLDERLESS_USERS_kalvor_version.h app cli) # the version: the window and kalvor-cli

function(kalvor_check_layers root)
    cmake_parse_arguments(ARG "" "RESULT" "" ${ARGN})
    set(errors "")
    foreach(layer ${KALVOR_LAYERS})
        file(GLOB_RECURSE files ${root}/${layer}/*.h ${root}/${layer}/*.cpp)
        foreach(file ${files})
            file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
            foreach(line ${lines})
                string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([A-Za-z_]+)/.*" "\\1" target
                       "${line}")
                if(target STREQUAL layer)
                    continue()
                endif()
                list(FIND KALVOR_LAYERS ${target} is_layer)
                list(FIND KALVOR_NOT_PRODUCT ${target} is_other)
                if(is_layer LESS 0 AND is_other LESS 0)
                    continue() # not a folder of this project
                endif()
                list(FIND KALVOR_MAY_INCLUDE_${layer} ${target} allowed)
                if(allowed LESS 0)
                    file(RELATIVE_PATH rel ${root} ${file})
                    string(APPEND errors "  ${rel} includes ${target}/, which ${layer}/ may not use\n")
                endif()
            endforeach()
            # Quoted includes without a folder: a generated header, or one beside the file.
            file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^/\"]+\"")
            foreach(line ${lines})
                string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)\".*" "\\1" name
                       "${line}")
                get_filename_component(dir ${file} DIRECTORY)
                if(EXISTS ${dir}/${name})
                    continue()
                endif()
                file(RELATIVE_PATH rel ${root} ${file})
                list(FIND KALVOR_FOLDERLESS ${name} known)
                if(known LESS 0)
                    string(APPEND errors "  ${rel} includes \"${name}\", a header of no known "
                           "place; give its folder or name it in check_layers.cmake\n")
                    continue()
                endif()
                list(FIND KALVOR_FOLDERLESS_USERS_${name} ${layer} allowed)
                if(allowed LESS 0)
                    string(REPLACE ";" "/ and " users "${KALVOR_FOLDERLESS_USERS_${name}}")
                    string(APPEND errors "  ${rel} includes ${name}, which only ${users}/ may use\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(${ARG_RESULT} "${errors}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED ROOT)
    kalvor_check_layers(${ROOT} RESULT errors)
    if(errors)
        message(FATAL_ERROR "Layering broken:\n${errors}")
    endif()
    message(STATUS "Layering holds in ${ROOT}")
endif()
