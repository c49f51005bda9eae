# The Maven artifacts of the jars: a POM and a sources jar for each, laid out at install time
# as a file repository (share/maven-repo/GROUP/ARTIFACT/VERSION/, with .sha1 and .md5
# checksums) that an application uses as a repository or deploys to its own.
#   kolvex          the binding com.jpos.scanner.Kolvex and its loader
#   kolvex-api      the Java API (depends on kolvex)
#   kolvex-javapos  the JavaPOS service (depends on kolvex-api; the application brings its
#                   own JavaPOS jars)
#   kolvex-natives  the native libraries for KolvexLoader (depends on kolvex)
if(NOT TARGET kolvex_javapos_jar OR NOT TARGET kolvex_natives_jar)
  return()
endif()
set(KOLVEX_MAVEN_GROUP com.jpos.scanner)
set(_mvn ${CMAKE_BINARY_DIR}/maven)

function(_kolvex_maven_dep out artifact scope)
  set(${out} "${${out}}    <dependency>
      <groupId>${KOLVEX_MAVEN_GROUP}</groupId>
      <artifactId>${artifact}</artifactId>
      <version>${PROJECT_VERSION}</version>
      <scope>${scope}</scope>
    </dependency>
" PARENT_SCOPE)
endfunction()

# kolvex_maven_artifact(ARTIFACT JAR TARGET DESCRIPTION [SOURCES dir...]
#                       [GEN_ROOT dir GENERATED file...] [DEPENDS artifact...])
# GENERATED names the sources the build writes (relative to GEN_ROOT): they are named, not
# globbed, since a fresh build folder has none of them when CMake runs.
function(kolvex_maven_artifact artifact jar target description)
  cmake_parse_arguments(A "" "GEN_ROOT" "SOURCES;GENERATED;DEPENDS;RUNTIME" ${ARGN})
  set(ARTIFACT ${artifact})
  set(DESCRIPTION "${description}")
  set(deps "")
  foreach(d ${A_DEPENDS})
    _kolvex_maven_dep(deps ${d} compile)
  endforeach()
  foreach(d ${A_RUNTIME})
    _kolvex_maven_dep(deps ${d} runtime)
  endforeach()
  set(DEPENDENCIES "")
  if(deps)
    set(DEPENDENCIES "  <dependencies>\n${deps}  </dependencies>\n")
  endif()
  set(pom ${_mvn}/${artifact}.pom)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/maven/pom.xml.in ${pom} @ONLY)
  # The sources jar: the Java sources of the jar (the generated ones included).
  set(src_jar ${_mvn}/${artifact}-sources.jar)
  set(cmds "")
  set(files "")
  foreach(d ${A_SOURCES})
    file(GLOB_RECURSE _j CONFIGURE_DEPENDS RELATIVE ${d} ${d}/com/*.java)
    foreach(f ${_j})
      list(APPEND files ${d}/${f})
      list(APPEND cmds -C ${d} ${f})
    endforeach()
  endforeach()
  foreach(f ${A_GENERATED})
    list(APPEND files ${A_GEN_ROOT}/${f})
    list(APPEND cmds -C ${A_GEN_ROOT} ${f})
  endforeach()
  if(NOT cmds)
    # No Java sources (the natives jar): the jar names where the library sources are.
    file(WRITE ${_mvn}/${artifact}-sources/README.txt
      "kolvex-natives holds the compiled libraries of the Kolvex project, version ${PROJECT_VERSION};\n"
      "their C++ sources are the project's own (jni/, service/, scan/, trace/, framework/, tavrix/,\n"
      "hid_plugin/, platform/).\n")
    set(cmds -C ${_mvn}/${artifact}-sources README.txt)
  endif()
  add_custom_command(OUTPUT ${src_jar}
    COMMAND ${Java_JAR_EXECUTABLE} cf ${src_jar} ${cmds}
    DEPENDS ${files}
    COMMENT "jar ${src_jar}"
    VERBATIM)
  add_custom_target(${target}_sources ALL DEPENDS ${src_jar})
  add_dependencies(${target}_sources ${target})  # the jar's build writes the generated sources
  set_property(GLOBAL APPEND PROPERTY KOLVEX_MAVEN_ARTIFACTS "${artifact}|${jar}|${pom}|${src_jar}")
endfunction()

kolvex_maven_artifact(kolvex ${KOLVEX_JAR} kolvex_jar
  "Java binding of the Kolvex scanner service (com.jpos.scanner.Kolvex) and its native loader"
  SOURCES ${CMAKE_SOURCE_DIR}/java GEN_ROOT ${CMAKE_BINARY_DIR}/java/gen
  GENERATED com/jpos/scanner/KolvexBuild.java com/jpos/scanner/KolvexEvents.java)
kolvex_maven_artifact(kolvex-api ${KOLVEX_API_JAR} kolvex_api_jar
  "Java API of the Kolvex scanner service: ScannerSession, listeners, result codes"
  SOURCES ${CMAKE_SOURCE_DIR}/java-api GEN_ROOT ${CMAKE_BINARY_DIR}/java-api/gen
  GENERATED com/jpos/scanner/api/ResultCode.java com/jpos/scanner/api/ScannerEvents.java
            com/jpos/scanner/api/ScannerProperty.java com/jpos/scanner/api/ScannerTypes.java
  DEPENDS kolvex)
kolvex_maven_artifact(kolvex-javapos ${KOLVEX_JAVAPOS_JAR} kolvex_javapos_jar
  "JavaPOS Scanner service over Kolvex (the application brings its own JavaPOS jars)"
  SOURCES ${CMAKE_SOURCE_DIR}/javapos DEPENDS kolvex-api)
kolvex_maven_artifact(kolvex-natives ${KOLVEX_NATIVES_JAR} kolvex_natives_jar
  "Native libraries of Kolvex (Linux x86_64, and the Windows sets the build was given) for KolvexLoader"
  RUNTIME kolvex)

get_property(_artifacts GLOBAL PROPERTY KOLVEX_MAVEN_ARTIFACTS)
string(REPLACE ";" "," _artifacts "${_artifacts}")
install(CODE "execute_process(COMMAND \${CMAKE_COMMAND}
  -DREPO=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/maven-repo
  -DGROUP=${KOLVEX_MAVEN_GROUP} -DVERSION=${PROJECT_VERSION} \"-DARTIFACTS=${_artifacts}\"
  -P ${CMAKE_SOURCE_DIR}/packaging/maven/maven-repo.cmake RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"maven-repo.cmake failed\")
  endif()")
