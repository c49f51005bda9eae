# End-to-end benchmarks in a real JVM over scanner-sim (Linux): latency from the simulated
# scanner writing a label to DataCount reading 1, over a pseudo-terminal and over UDP; CPU
# of the whole process while claimed and enabled with nothing scanned; and ScannerSession's
# listener: UDP wire to onScan, and idle with the trace at level 5. ./dev bench runs
# bin/bench_e2e.
if(WIN32 OR NOT TARGET kolvex_jar)
  return()
endif()
set(_bench_jar ${CMAKE_BINARY_DIR}/lib/kolvex-e2e-bench.jar)
set(_cur ${CMAKE_CURRENT_SOURCE_DIR})
set(CMAKE_CURRENT_SOURCE_DIR ${_cur}/e2e)  # kolvex_java_jar takes sources from here
# Debian's jssc (libjssc-java), the plain serial library the side-by-side benchmark compares
# with; without it that benchmark is left out and says so.
find_file(KOLVEX_JSSC_JAR jssc.jar PATHS /usr/share/java NO_DEFAULT_PATH)
set(_e2e_sources com/jpos/scanner/bench/E2eBench.java com/jpos/scanner/bench/ListenerBench.java)
set(_e2e_classpath ${KOLVEX_JAR} ${KOLVEX_API_JAR})
if(KOLVEX_JSSC_JAR)
  list(APPEND _e2e_sources com/jpos/scanner/bench/SideBySideBench.java)
  list(APPEND _e2e_classpath ${KOLVEX_JSSC_JAR})
  set(_side_by_side "${Java_JAVA_EXECUTABLE} -Djava.library.path=${CMAKE_BINARY_DIR}/lib:/usr/lib/jni -cp ${KOLVEX_JAR}:${KOLVEX_API_JAR}:${KOLVEX_JSSC_JAR}:${_bench_jar} com.jpos.scanner.bench.SideBySideBench $<TARGET_FILE:scanner-sim> \"\${1:-500}\" \"\${2:-5}\"")
else()
  set(_side_by_side "echo 'side by side: not run: jssc.jar (libjssc-java) was not found at configure time'; exit 1")
endif()
kolvex_java_jar(kolvex_e2e_bench JAR ${_bench_jar}
  SOURCES ${_e2e_sources}
  CLASSPATH ${_e2e_classpath} RELEASE 11)
set(CMAKE_CURRENT_SOURCE_DIR ${_cur})
add_dependencies(kolvex_e2e_bench Kolvex Tavrix scanner-sim kolvex_api_jar)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bin/bench_e2e CONTENT "#!/bin/sh
set -e
export KOLVEX_REGISTRY=${CMAKE_BINARY_DIR}/bench_e2e.reg
run() { ${Java_JAVA_EXECUTABLE} -Djava.library.path=${CMAKE_BINARY_DIR}/lib -cp ${KOLVEX_JAR}:${_bench_jar} com.jpos.scanner.bench.E2eBench \"$@\"; }
run latency pty $<TARGET_FILE:scanner-sim>
# A label paced like a 9600-baud line at the default frame gap; and unpaced with FrameGapMs 0
# (each read handed on at once: paced, a label would be cut into several scans).
run latency pty $<TARGET_FILE:scanner-sim> 300 9600 default
run latency pty $<TARGET_FILE:scanner-sim> 2000 0 0
run latency udp $<TARGET_FILE:scanner-sim>
run idle $<TARGET_FILE:scanner-sim> 10
lrun() { ${Java_JAVA_EXECUTABLE} -Djava.library.path=${CMAKE_BINARY_DIR}/lib -cp ${KOLVEX_JAR}:${KOLVEX_API_JAR}:${_bench_jar} com.jpos.scanner.bench.ListenerBench \"$@\"; }
lrun latency $<TARGET_FILE:scanner-sim>
lrun idle $<TARGET_FILE:scanner-sim> ${CMAKE_BINARY_DIR}/bench_listener_idle.log 10
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Side by side with a plain serial library, and two scanners at once: bin/bench_side_by_side
# [N labels a row [ROUNDS]].
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bin/bench_side_by_side CONTENT "#!/bin/sh
set -e
export KOLVEX_REGISTRY=${CMAKE_BINARY_DIR}/bench_side_by_side.reg
${_side_by_side}
" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
