# Turns the text resources (dialog templates, string table) into one C++ source with the
# file contents as raw string literals, so the program carries them and needs no files.
# Called as: cmake -DOUT=<file.cpp> -DFILES=<a;b;c> -DROOT=<dir> -P embed_resources.cmake
set(body "// Generated from resources/: do not edit.\n#include <string_view>\n#include <utility>\n#include <vector>\n\nnamespace ui {\n\nconst std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedResources() {\n  static const std::vector<std::pair<std::string_view, std::string_view>> files = {\n")
foreach(f ${FILES})
  file(READ "${f}" content)
  file(RELATIVE_PATH rel "${ROOT}" "${f}")
  # Long texts are split into several literals to stay within compiler limits.
  string(LENGTH "${content}" len)
  set(pieces "")
  set(pos 0)
  while(pos LESS len)
    string(SUBSTRING "${content}" ${pos} 8000 chunk)
    string(APPEND pieces "R\"q0v(${chunk})q0v\"\n")
    math(EXPR pos "${pos} + 8000")
  endwhile()
  if(pieces STREQUAL "")
    set(pieces "\"\"")
  endif()
  string(APPEND body "      {\"${rel}\", ${pieces}},\n")
endforeach()
string(APPEND body "  };\n  return files;\n}\n\n}  // namespace ui\n")
file(WRITE "${OUT}.tmp" "${body}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
