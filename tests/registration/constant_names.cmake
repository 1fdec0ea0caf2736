# Writes the names of the constants the plug-in registers, as zvkhost reads
# them from the running plug-in, into a list of ZVK_HEADER_VALUE(name) lines
# (name without its leading "k") that a test compiles against lcms2's headers.
#   cmake -DZVKHOST=... -DPLUGIN=... -DOUTPUT=... -P constant_names.cmake
execute_process(COMMAND ${ZVKHOST} inspect --constants --plugin ${PLUGIN}
                OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "zvkhost inspect failed (${result}): ${errors}")
endif()
string(REGEX MATCHALL "\n    const     k[A-Za-z0-9_]+ = " lines "${listing}")
set(body "// Generated from the plug-in's constant table; do not edit.\n")
set(count 0)
foreach(line ${lines})
  string(REGEX REPLACE "\n    const     k([A-Za-z0-9_]+) = " "\\1" name "${line}")
  string(APPEND body "ZVK_HEADER_VALUE(${name})\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "zvkhost listed no constants")
endif()
file(WRITE ${OUTPUT} "${body}")
