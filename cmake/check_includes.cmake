# SPDX-License-Identifier: MIT
# Fails the build when a source includes a room it must not reach:
#   app/ and services/      nothing of platform/, and no system header
#                           (nettle's, pure computation, aside)
#   platform/process/       none of the other rooms
#   platform/file/          itself and process/
#   platform/terminal/      itself and process/
#   platform/printer/       itself and process/
# so that the plain code (app/ and services/, the directory file's protocol
# in services/file/ among it) links into unit tests and fuzz targets that
# make no system call. Run as: cmake -DSOURCE_DIR=... -DSTAMP=... -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)

set(allowed_app "")
set(allowed_services "")
set(allowed_process "process")
set(allowed_file "file;process")
set(allowed_terminal "terminal;process")
set(allowed_printer "printer;process")
set(plain_rooms "app;services")

set(faults "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/app/*.h ${SOURCE_DIR}/app/*.cpp
     ${SOURCE_DIR}/services/*.h ${SOURCE_DIR}/services/*.cpp
     ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
foreach(source ${sources})
  if(source MATCHES "^platform/([a-z]+)/")
    set(room ${CMAKE_MATCH_1})
  elseif(source MATCHES "^([a-z]+)/")
    set(room ${CMAKE_MATCH_1})
  endif()
  if(NOT DEFINED allowed_${room})
    list(APPEND faults "${source}: not in any room")
    continue()
  endif()
  list(FIND plain_rooms "${room}" plain_at)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "\"platform/([a-z]+)/([a-z_]+)\\.h\"")
      set(target_room ${CMAKE_MATCH_1})
      list(FIND allowed_${room} ${target_room} at)
      if(at LESS 0)
        list(APPEND faults "${source}: includes platform/${target_room}/${CMAKE_MATCH_2}.h, outside what ${room} may use")
      endif()
    elseif(line MATCHES "\"platform/")
      list(APPEND faults "${source}: includes a platform file outside the rooms: ${line}")
    elseif(plain_at GREATER_EQUAL 0 AND line MATCHES "<[^>]*\\.h>" AND NOT line MATCHES "<(g(test|mock)|nettle)/")
      list(APPEND faults "${source}: plain code includes a system header: ${line}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes across rooms:\n  ${text}")
endif()
file(WRITE ${STAMP} "")
