# Warnings, warnings as errors and the sanitizers, for every target of the tool.
#   KALVOR_WERROR    warnings stop the build (scripts/test.sh turns it on for every build)
#   KALVOR_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer
#   KALVOR_TSAN      ThreadSanitizer
#   KALVOR_GOLD      link with gold (on where the compiler takes it)
#   KALVOR_PCH       Qt's headers precompiled for the window library and the test programs
# A sanitizer is used only where the compiler and the linker take its flags; otherwise the
# configure run stops and says which flags the compiler refused.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)

option(KALVOR_WERROR "Treat compiler warnings as errors" OFF)

if(MSVC)
    add_compile_options(/W4 /utf-8)
    if(KALVOR_WERROR)
        add_compile_options(/WX)
    endif()
else()
    add_compile_options(-Wall -Wextra -Wpedantic)
    if(KALVOR_WERROR)
        add_compile_options(-Werror)
    endif()
endif()

# gold, where the compiler takes it, links the many test programs in about half the time of
# the default linker.
option(KALVOR_GOLD "Link with gold where the compiler takes -fuse-ld=gold" ON)
if(KALVOR_GOLD AND NOT MSVC)
    check_linker_flag(CXX "-fuse-ld=gold" KALVOR_LINKER_TAKES_GOLD)
    if(KALVOR_LINKER_TAKES_GOLD)
        add_link_options(-fuse-ld=gold)
    endif()
endif()

# Qt's widget and test headers are most of the compile time of the window's sources and of
# each test program. Off by default, so that the default build shows a missing include that a
# precompiled header would hide; scripts/test.sh turns it on for all but its normal build.
option(KALVOR_PCH "Precompile Qt's headers for the window library and the test programs" OFF)

# kalvor_require_sanitizer(<option> <compile flags...> LINK <link flags...>): adds the flags
# when the compiler and linker accept them, stops the configure run with a clear message
# otherwise.
function(kalvor_require_sanitizer option)
    cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
    set(compile_flags ${ARG_UNPARSED_ARGUMENTS})
    string(MAKE_C_IDENTIFIER "${option}" id)
    # The check links a small program, so the linker needs the sanitizer runtime too.
    set(CMAKE_REQUIRED_LINK_OPTIONS ${ARG_LINK})
    list(JOIN compile_flags " " joined)
    check_cxx_compiler_flag("${joined}" KALVOR_CXX_TAKES_${id})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    check_linker_flag(CXX "${ARG_LINK}" KALVOR_LINKER_TAKES_${id})
    if(NOT KALVOR_CXX_TAKES_${id} OR NOT KALVOR_LINKER_TAKES_${id})
        message(FATAL_ERROR
            "${option}=ON needs a compiler and linker that take ${joined} (and its runtime "
            "library); ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} at "
            "${CMAKE_CXX_COMPILER} does not. Configure with ${option}=OFF, or with GCC or "
            "Clang and their sanitizer runtimes installed.")
    endif()
    add_compile_options(${compile_flags})
    add_link_options(${ARG_LINK})
endfunction()

if(KALVOR_SANITIZE)
    kalvor_require_sanitizer(KALVOR_SANITIZE -fsanitize=address,undefined
        -fno-omit-frame-pointer -fno-sanitize-recover=undefined
        LINK -fsanitize=address,undefined)
endif()
if(KALVOR_TSAN)
    kalvor_require_sanitizer(KALVOR_TSAN -fsanitize=thread -fno-omit-frame-pointer
        LINK -fsanitize=thread)
endif()
