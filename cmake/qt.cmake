# Which Qt the tool is built with: Qt 5 by default, Qt 6 with -DKALVOR_QT_MAJOR=6.
# The same sources build with both; every CMakeLists links the versionless Qt::<Module>
# targets, and the few differences in code stand behind QT_VERSION guards.
#
#   kalvor_find_qt(<Module>...)  finds those modules of the chosen Qt and makes sure each
#                                has its Qt::<Module> target.
#
# Qt 5.14 is the oldest Qt 5 the code builds with (Qt::SkipEmptyParts and the high-DPI
# rounding policy came with it); 6.2 the oldest Qt 6 (the first with QtSerialPort).
set(KALVOR_QT_MAJOR 5 CACHE STRING "Major version of Qt to build with: 5 or 6")
set_property(CACHE KALVOR_QT_MAJOR PROPERTY STRINGS 5 6)
if(KALVOR_QT_MAJOR STREQUAL "5")
    set(KALVOR_QT_MINIMUM 5.14)
elseif(KALVOR_QT_MAJOR STREQUAL "6")
    set(KALVOR_QT_MINIMUM 6.2)
else()
    message(FATAL_ERROR "KALVOR_QT_MAJOR is 5 or 6, not '${KALVOR_QT_MAJOR}'")
endif()

macro(kalvor_find_qt)
    find_package(Qt${KALVOR_QT_MAJOR} ${KALVOR_QT_MINIMUM} REQUIRED COMPONENTS ${ARGN})
    # For the build's log and scripts/test.sh, which says which Qt each of its builds uses.
    set(KALVOR_QT_VERSION ${Qt${KALVOR_QT_MAJOR}Core_VERSION} CACHE INTERNAL "Qt the build uses")
    foreach(_kalvor_module ${ARGN})
        # Qt 5.15 and Qt 6 make the versionless targets themselves; Qt 5.14 does not.
        if(NOT TARGET Qt::${_kalvor_module})
            add_library(Qt::${_kalvor_module} INTERFACE IMPORTED)
            set_target_properties(Qt::${_kalvor_module} PROPERTIES
                INTERFACE_LINK_LIBRARIES Qt${KALVOR_QT_MAJOR}::${_kalvor_module})
        endif()
    endforeach()
endmacro()
