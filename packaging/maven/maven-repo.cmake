cmake_minimum_required(VERSION 3.25)
# Lays out the jars as a Maven file repository:
#   REPO/GROUP-AS-PATH/ARTIFACT/VERSION/ARTIFACT-VERSION{.jar,.pom,-sources.jar}
# each file with its .sha1 and .md5, and ARTIFACT/maven-metadata.xml (with checksums) naming
# the version, as a deploy to a repository writes them.
#   cmake -DREPO=dir -DGROUP=g -DVERSION=v -DARTIFACTS=artifact|jar|pom|sources,... -P maven-repo.cmake
string(REPLACE "." "/" group_path "${GROUP}")
string(REPLACE "," ";" artifacts "${ARTIFACTS}")
# (string(TIMESTAMP) takes SOURCE_DATE_EPOCH where it is set: reproducible packages.)
string(TIMESTAMP now "%Y%m%d%H%M%S" UTC)

function(put src dst)
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "maven-repo: ${src} does not exist (build first)")
  endif()
  file(COPY_FILE ${src} ${dst})
  checksums(${dst})
endfunction()
function(checksums f)
  file(SHA1 ${f} sha1)
  file(MD5 ${f} md5)
  file(WRITE ${f}.sha1 "${sha1}")
  file(WRITE ${f}.md5 "${md5}")
endfunction()

foreach(a IN LISTS artifacts)
  string(REPLACE "|" ";" parts "${a}")
  list(GET parts 0 artifact)
  list(GET parts 1 jar)
  list(GET parts 2 pom)
  list(GET parts 3 sources)
  set(base ${REPO}/${group_path}/${artifact})
  set(dir ${base}/${VERSION})
  file(MAKE_DIRECTORY ${dir})
  put(${jar} ${dir}/${artifact}-${VERSION}.jar)
  put(${pom} ${dir}/${artifact}-${VERSION}.pom)
  put(${sources} ${dir}/${artifact}-${VERSION}-sources.jar)
  file(WRITE ${base}/maven-metadata.xml
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<metadata>
  <groupId>${GROUP}</groupId>
  <artifactId>${artifact}</artifactId>
  <versioning>
    <latest>${VERSION}</latest>
    <release>${VERSION}</release>
    <versions>
      <version>${VERSION}</version>
    </versions>
    <lastUpdated>${now}</lastUpdated>
  </versioning>
</metadata>
")
  checksums(${base}/maven-metadata.xml)
  message(STATUS "Installing: ${dir}")
endforeach()
