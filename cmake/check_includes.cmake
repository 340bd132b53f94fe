# Fails the build when a source includes a room it must not reach:
#   app/ and services/      nothing of platform/
#   platform/process/       none of the other rooms
#   platform/file/          itself and process/
#   platform/terminal/      itself and process/
#   platform/printer/       itself only
# and the file protocol (the sources listed in PROTOCOL) includes no system
# header and nothing of platform/ beyond the protocol itself, so that unit
# tests and fuzz targets can link it. Run as: cmake -DSOURCE_DIR=... -DPROTOCOL=a,b
# -DSTAMP=... -P check_includes.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" PROTOCOL "${PROTOCOL}")

set(allowed_app "")
set(allowed_services "")
set(allowed_process "process")
set(allowed_file "file;process")
set(allowed_terminal "terminal;process")
set(allowed_printer "printer")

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
  list(FIND PROTOCOL "${source}" protocol_at)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${includes})
    if(line MATCHES "\"platform/([a-z]+)/([a-z_]+)\\.h\"")
      set(target_room ${CMAKE_MATCH_1})
      set(target_file "platform/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
      list(FIND allowed_${room} ${target_room} at)
      if(at LESS 0)
        list(APPEND faults "${source}: includes ${target_file}.h, outside what ${room} may use")
      endif()
      if(protocol_at GREATER_EQUAL 0)
        list(FIND PROTOCOL "${target_file}.h" target_protocol)
        if(target_protocol LESS 0)
          list(APPEND faults "${source}: the file protocol includes ${target_file}.h")
        endif()
      endif()
    elseif(line MATCHES "\"platform/")
      list(APPEND faults "${source}: includes a platform file outside the rooms: ${line}")
    elseif(protocol_at GREATER_EQUAL 0 AND line MATCHES "<[^>]*\\.h>" AND NOT line MATCHES "<g(test|mock)/")
      list(APPEND faults "${source}: the file protocol includes a system header: ${line}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes across rooms:\n  ${text}")
endif()
file(WRITE ${STAMP} "")
