# Turns the user manual (Markdown) into a C++ source with its text as raw string
# literals, so the program shows it without files.
# Called as: cmake -DOUT=<file.cpp> -DIN=<manual.md> -P embed_manual.cmake
include("${CMAKE_CURRENT_LIST_DIR}/raw_literals.cmake")
file(READ "${IN}" content)
quorvel_raw_literals("${content}" pieces)
file(WRITE "${OUT}.tmp" "// Generated from docs/manual.md: do not edit.\n#include <string_view>\n\nnamespace qtfront {\n\nstd::string_view ManualMarkdown() {\n  return ${pieces};\n}\n\n}  // namespace qtfront\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
