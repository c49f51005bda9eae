# Writes a Java source from a template, with the constants that the C++ headers define, so
# that the Java side never holds a hand copy of a value.
#   cmake -DTEMPLATE=X.java.in -DOUT=X.java -DHEADERS=a.h,b.h -DPATTERN=regex
#         [-DNAMES_PATTERN=regex] [-DRENAME=FROM_=TO_] -P GenerateConstants.cmake
# A header line "    NAME = NUMBER,  // comment" whose NAME matches PATTERN becomes
#     /** comment */
#     public static final int NAME = NUMBER;
# in place of the template's line holding @KOLVEX_CONSTANTS@ (in the header's order), and
#     {NAME, "NAME"},
# in place of a line holding @KOLVEX_NAMES@, for the names that match NAMES_PATTERN too
# (default: all). RENAME replaces a name's prefix on the Java side
# (CONN_=STATE_). A template that asks for constants and gets none is an error: the header
# changed under it.
foreach(v TEMPLATE OUT HEADERS PATTERN)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "GenerateConstants: ${v} not given")
  endif()
endforeach()
string(REPLACE "," ";" HEADERS "${HEADERS}")
if(NOT DEFINED NAMES_PATTERN)
  set(NAMES_PATTERN "${PATTERN}")
endif()
set(from "")
set(to "")
if(DEFINED RENAME AND RENAME MATCHES "^([A-Za-z0-9_]+)=([A-Za-z0-9_]+)$")
  set(from ${CMAKE_MATCH_1})
  set(to ${CMAKE_MATCH_2})
endif()
set(consts "")
set(names "")
set(count 0)
foreach(h ${HEADERS})
  file(STRINGS ${h} lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z][A-Za-z0-9_]*)[ \t]*=[ \t]*(-?[0-9]+)[ \t]*,?[ \t]*(//[ \t]*(.*))?$")
      set(name ${CMAKE_MATCH_1})
      set(value ${CMAKE_MATCH_2})
      set(comment "${CMAKE_MATCH_4}")
      if(NOT name MATCHES "${PATTERN}")
        continue()
      endif()
      set(listed FALSE)
      if(name MATCHES "${NAMES_PATTERN}")
        set(listed TRUE)
      endif()
      if(from AND name MATCHES "^${from}")
        string(REGEX REPLACE "^${from}" "${to}" name ${name})
      endif()
      if(comment)
        string(APPEND consts "    /** ${comment} */\n")
      endif()
      string(APPEND consts "    public static final int ${name} = ${value};\n")
      if(listed)
        string(APPEND names "        {${name}, \"${name}\"},\n")
      endif()
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "GenerateConstants: no constant of ${HEADERS} matches ${PATTERN}")
endif()
file(READ ${TEMPLATE} text)
string(REGEX REPLACE "[^\n]*@KOLVEX_CONSTANTS@[^\n]*\n" "${consts}" text "${text}")
string(REGEX REPLACE "[^\n]*@KOLVEX_NAMES@[^\n]*\n" "${names}" text "${text}")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
