# Turns the user manual (Markdown) into a C++ source with its text as raw string
# literals, so the program shows it without files.
# Called as: cmake -DOUT=<file.cpp> -DIN=<manual.md> -P embed_manual.cmake
file(READ "${IN}" content)
string(LENGTH "${content}" len)
set(pieces "")
set(pos 0)
# Long texts are split into several literals to stay within compiler limits.
while(pos LESS len)
  string(SUBSTRING "${content}" ${pos} 8000 chunk)
  string(APPEND pieces "R\"q0v(${chunk})q0v\"\n")
  math(EXPR pos "${pos} + 8000")
endwhile()
if(pieces STREQUAL "")
  set(pieces "\"\"")
endif()
file(WRITE "${OUT}.tmp" "// Generated from docs/manual.md: do not edit.\n#include <string_view>\n\nnamespace qtfront {\n\nstd::string_view ManualMarkdown() {\n  return ${pieces};\n}\n\n}  // namespace qtfront\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
