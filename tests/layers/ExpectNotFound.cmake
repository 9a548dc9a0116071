# Builds a probe that must not compile and passes only when the compiler stops because it cannot
# find the probe's header: any other failure (a broken lower header, a wrong target) is a fault
# of the probe, not the proof of a layer.
#   cmake -DBUILD_DIR=... -DTARGET=... -DHEADER=... -P ExpectNotFound.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} built: ${HEADER} is reachable from a lower layer")
endif()
string(REPLACE "." "\\." header_re "${HEADER}")
# GCC's words, then clang's.
if(NOT output MATCHES "${header_re}: No such file or directory" AND
   NOT output MATCHES "'${header_re}' file not found")
  message(FATAL_ERROR "${TARGET} failed for another reason than ${HEADER} not being found")
endif()
