# Runs the include check with the project's own rules over two small trees:
# fixtures/planted/ holds one include of each kind the rules forbid, in the
# include spellings a file may use, and every one must be reported, with
# nothing else; fixtures/clean/ holds allowed includes in the same spellings
# and must pass.
#   cmake -DCHECK=<check_includes.cmake> -DRULES=<include_rules.txt> -DFIXTURES=<dir> -P include_check_test.cmake
cmake_minimum_required(VERSION 3.25)

set(expected
  "device/upward.h: #include \"update/queue.h\" reaches update/, which device/ may not include"
  "emulator/driver_header.cpp: #include\"transport/packets.h\" reaches transport/, which emulator/ may not include"
  "hw/windows_reach.cpp: # include <platform/windows/kernel.h> reaches platform/windows/, which hw/ may not include"
  "platform/host/reaches_sim.cpp: #include \"sim/machine.h\" reaches sim/, which platform/host/ may not include"
  "platform/reaches_core.h: #include \"device/record.h\" reaches device/, which platform/ may not include"
  "public/beyond_standard.h: #include <stdio.h> is from outside the tree, which public/ may not include"
  "public/beyond_standard.h: #include \"platform/status.h\" reaches platform/, which public/ may not include"
  "rigs/windows/platform_reach.h: #include \"platform/status.h\" reaches platform/, which rigs/windows/ may not include"
  "rigs/windows/wine/sim_reach.cpp: #include \"sim/machine.h\" reaches sim/, which rigs/windows/wine/ may not include"
  "sim/core_reach.cpp: #include \"control/dispatch.h\" reaches control/, which sim/ may not include"
  "tools/platform_reach.cpp: #include \"platform/status.h\" reaches platform/, which tools/ may not include"
  "tools/platform_reach.cpp: #include \"../platform/status.h\" reaches platform/, which tools/ may not include"
  "tools/platform_reach.cpp: #include <driver/entry.h> reaches driver/, which tools/ may not include"
  "tools/windows/wine_reach.cpp: #include \"rigs/windows/wine/bus.h\" reaches rigs/windows/wine/, which tools/windows/ may not include"
  "transport/host_reach.cpp: #  include \"platform/host/host.h\" reaches platform/host/, which transport/ may not include"
  "update/library.cpp: #include <fmt/format.h> is from outside the tree, which update/ may not include"
  "unplanned/: no include rule covers this folder"
)

# The check's report lines, indented by two spaces in its message.
function(run_check tree result_var lines_var)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${FIXTURES}/${tree} -DRULES=${RULES} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "\n" ";" all "${out}")
  set(lines "")
  foreach(line IN LISTS all)
    if(line MATCHES "^    ([^ ].*)$")
      list(APPEND lines "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${result_var} "${result}" PARENT_SCOPE)
  set(${lines_var} "${lines}" PARENT_SCOPE)
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
run_check(planted result reported)
if(result EQUAL 0)
  string(APPEND failures "the planted tree passed the check\n")
endif()
foreach(line IN LISTS expected)
  if(NOT line IN_LIST reported)
    string(APPEND failures "not reported: ${line}\n")
  endif()
endforeach()
foreach(line IN LISTS reported)
  if(NOT line IN_LIST expected)
    string(APPEND failures "reported, not planted: ${line}\n")
  endif()
endforeach()
set(planted_output "${last_output}")

run_check(clean result reported)
if(NOT result EQUAL 0 OR reported)
  string(APPEND failures "the clean tree failed the check:\n${last_output}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}The check said of the planted tree:\n${planted_output}")
endif()
