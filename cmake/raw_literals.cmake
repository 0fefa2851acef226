# quorvel_raw_literals(TEXT OUTVAR): TEXT as C++ raw string literals, one after another
# (the compiler joins them); long texts are split so no literal passes compiler limits.
# An empty text gives "".
function(quorvel_raw_literals text outvar)
  string(LENGTH "${text}" len)
  set(pieces "")
  set(pos 0)
  while(pos LESS len)
    string(SUBSTRING "${text}" ${pos} 8000 chunk)
    string(APPEND pieces "R\"q0v(${chunk})q0v\"\n")
    math(EXPR pos "${pos} + 8000")
  endwhile()
  if(pieces STREQUAL "")
    set(pieces "\"\"")
  endif()
  set(${outvar} "${pieces}" PARENT_SCOPE)
endfunction()
