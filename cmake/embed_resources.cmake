# Turns the text resources (dialog templates, string table) into one C++ source with the
# file contents as raw string literals, so the program carries them and needs no files.
# Called as: cmake -DOUT=<file.cpp> -DROOT=<resources dir> -P embed_resources.cmake
include("${CMAKE_CURRENT_LIST_DIR}/raw_literals.cmake")
file(GLOB FILES "${ROOT}/dialogs/*.dlg" "${ROOT}/strings.txt")
list(SORT FILES)
set(body "// Generated from resources/: do not edit.\n#include <string_view>\n#include <utility>\n#include <vector>\n\nnamespace ui {\n\nconst std::vector<std::pair<std::string_view, std::string_view>>& EmbeddedResources() {\n  static const std::vector<std::pair<std::string_view, std::string_view>> files = {\n")
foreach(f ${FILES})
  file(READ "${f}" content)
  file(RELATIVE_PATH rel "${ROOT}" "${f}")
  quorvel_raw_literals("${content}" pieces)
  string(APPEND body "      {\"${rel}\", ${pieces}},\n")
endforeach()
string(APPEND body "  };\n  return files;\n}\n\n}  // namespace ui\n")
file(WRITE "${OUT}.tmp" "${body}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
