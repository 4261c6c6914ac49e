# Shared compile settings and the helpers every folder uses to declare its targets.

add_library(vokalin_standard INTERFACE)
add_library(vokalin::standard ALIAS vokalin_standard)
target_compile_features(vokalin_standard INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
target_compile_options(vokalin_standard INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    $<$<BOOL:${VOKALIN_WERROR}>:-Werror>)
target_include_directories(vokalin_standard INTERFACE ${PROJECT_SOURCE_DIR})

# Copies a built file into an image that travels inside another file (the
# stand-in libraries inside the executables, the engine's program inside the
# speech library). Images go without their debug information (a twentieth of
# the size); sanitizer builds keep it for their reports.
if(CMAKE_OBJCOPY AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  set(VOKALIN_COPY_IMAGE ${CMAKE_OBJCOPY} --strip-debug)
else()
  set(VOKALIN_COPY_IMAGE ${CMAKE_COMMAND} -E copy)
endif()

# vokalin_add_library(<name> SOURCES ... [DEPENDS ...])
# One static library per folder; headers are included as "<folder>/<file>.h".
function(vokalin_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC vokalin_standard ${ARG_DEPENDS})
endfunction()

# vokalin_add_test(<name> SOURCES ... [DEPENDS ...] [LABELS ...] [ENVIRONMENT ...]
#                  [MAIN gtest|custom])
# One test executable per unit, registered with CTest as a single test so the
# summary counts units. LABELS "threaded" marks tests that the tsan preset runs.
function(vokalin_add_test name)
  cmake_parse_arguments(ARG "CUSTOM_MAIN" "TIMEOUT" "SOURCES;DEPENDS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_CUSTOM_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  endif()
  target_link_libraries(${name} PRIVATE vokalin_standard ${ARG_DEPENDS})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS "${ARG_LABELS}"
      ENVIRONMENT "${ARG_ENVIRONMENT}")
endfunction()

# vokalin_embed_file(<target> <symbol> <file> [HIDDEN])
# Pulls a built file into the target's read-only data as it is, between the
# symbols <symbol>_begin and <symbol>_end; the code that reads it declares them
# as extern "C" const std::uint8_t arrays. HIDDEN keeps the symbols inside a
# shared library. The file is included by its path when the generated source
# is assembled, and a new file assembles it again.
function(vokalin_embed_file target symbol file)
  cmake_parse_arguments(ARG "HIDDEN" "" "" ${ARGN})
  set(hidden "")
  if(ARG_HIDDEN)
    set(hidden "    \".hidden ${symbol}_begin\\n\"\n    \".hidden ${symbol}_end\\n\"\n")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  file(CONFIGURE OUTPUT ${source} @ONLY CONTENT [[
// Made by vokalin_embed_file: @file@ as it is.
__asm__(
    ".section .rodata\n"
    ".balign 16\n"
    ".globl @symbol@_begin\n"
    ".globl @symbol@_end\n"
@hidden@    "@symbol@_begin:\n"
    ".incbin \"@file@\"\n"
    "@symbol@_end:\n"
    ".previous\n");
]])
  target_sources(${target} PRIVATE ${source})
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${file})
endfunction()

# The layers: the libraries of ours each folder's library may link, all of
# them below it (the README's "How the code is laid out"). vokalin_check_layers
# stops the configuration when a library links one outside its row, so that no
# dependency runs back up. app/ may link everything and is not listed.
set(VOKALIN_LAYERS
    "vokalin_platform:"
    "vokalin_text:vokalin_platform"
    "vokalin_reading:"
    "vokalin_net:vokalin_text,vokalin_platform"
    "vokalin_script:vokalin_text,vokalin_duktape"
    "vokalin_audio:vokalin_platform"
    "vokalin_speech:vokalin_audio,vokalin_text,vokalin_platform"
    "vokalin_job:vokalin_speech,vokalin_audio,vokalin_text,vokalin_platform"
    "vokalin_config:vokalin_net,vokalin_script,vokalin_text,vokalin_platform"
    "vokalin_ui_common:vokalin_text,vokalin_platform"
    "vokalin_ui_main:vokalin_ui_common,vokalin_job,vokalin_speech,vokalin_audio,vokalin_config,vokalin_script,vokalin_text,vokalin_platform"
    "vokalin_update:vokalin_update_signature,vokalin_config,vokalin_net,vokalin_script,vokalin_ui_common,vokalin_text,vokalin_platform"
    "vokalin_cli:vokalin_job,vokalin_speech,vokalin_audio,vokalin_reading,vokalin_text,vokalin_platform")

function(vokalin_check_layers)
  foreach(row IN LISTS VOKALIN_LAYERS)
    string(FIND "${row}" ":" colon)
    string(SUBSTRING "${row}" 0 ${colon} library)
    math(EXPR after "${colon} + 1")
    string(SUBSTRING "${row}" ${after} -1 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
    if(NOT TARGET ${library})
      continue()
    endif()
    get_target_property(links ${library} LINK_LIBRARIES)
    foreach(link IN LISTS links)
      if(link MATCHES "^vokalin_" AND NOT link STREQUAL "vokalin_standard"
         AND NOT link IN_LIST allowed)
        message(FATAL_ERROR "${library} links ${link}, which is not below it")
      endif()
    endforeach()
  endforeach()
endfunction()
