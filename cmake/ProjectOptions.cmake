# Warnings as errors for our own targets; sanitizers for the asan preset.
option(PKTM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(pktm_options INTERFACE)
target_compile_options(pktm_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wformat=2 -Werror)

option(PKTM_FUZZ "Build the libFuzzer harnesses (clang only), with ASan and UBSan" OFF)

if(PKTM_SANITIZE OR PKTM_FUZZ)
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(PKTM_FUZZ)
    # Coverage for every library; only the harnesses link libFuzzer's main.
    list(APPEND _san -fsanitize=fuzzer-no-link)
  endif()
  add_compile_options(${_san})
  add_link_options(${_san})
endif()

# pktm_library(<name> <sources...> [LINKS <libs...>]): one library target per folder.
function(pktm_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE pktm_options PUBLIC ${ARG_LINKS})
endfunction()
