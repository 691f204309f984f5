# Run by cpack once the package's files are staged (CPACK_PRE_BUILD_SCRIPTS, set in
# cmake/install.cmake): packaging/man_pages.sh writes the manual pages of the staged programs
# into the staged tree, which then goes into the package.
set(_staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
execute_process(COMMAND bash "${CPACK_KALVOR_MAN_PAGES_SCRIPT}" "${_staged}"
                RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
    message(FATAL_ERROR "The manual pages could not be made (${CPACK_KALVOR_MAN_PAGES_SCRIPT}: "
                        "${_result})")
endif()
