# One interface target carries the language level, warnings and sanitizer flags,
# so no other target repeats them.
add_library(qv_common INTERFACE)
target_compile_features(qv_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(qv_common INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(qv_common INTERFACE _GLIBCXX_ASSERTIONS)
if(QV_WERROR)
    target_compile_options(qv_common INTERFACE -Werror)
endif()
if(QV_SANITIZE)
    list(JOIN QV_SANITIZE "," _qv_san)
    target_compile_options(qv_common INTERFACE -fsanitize=${_qv_san} -fno-omit-frame-pointer
                                               -fno-sanitize-recover=all)
    target_link_options(qv_common INTERFACE -fsanitize=${_qv_san})
endif()
if(WIN32)
    target_compile_definitions(qv_common INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0601)
endif()
if(QV_WITH_QT)
    target_compile_definitions(qv_common INTERFACE QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII)
endif()

# The version, written once into a generated header that the programs and their resource
# scripts include: the version boxes, --version and the version resources all show it.
foreach(_part MAJOR MINOR PATCH TWEAK)
    set(QV_VERSION_${_part} "${PROJECT_VERSION_${_part}}")
    if(QV_VERSION_${_part} STREQUAL "")
        set(QV_VERSION_${_part} 0)
    endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/Version.h @ONLY)
add_library(qv_version INTERFACE)
target_include_directories(qv_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
