# The publisher's Ed25519 key that update files are checked against.
#
# VOKALIN_UPDATE_KEY (64 hex digits) is the public key built into the program.
# When it is not given, a key pair is made once in the build folder
# (VOKALIN_UPDATE_SIGNING_KEY, a PEM file) and its public half is used, so a
# local build and its local services sign and check with the same key.

set(VOKALIN_UPDATE_KEY "" CACHE STRING
    "Publisher's Ed25519 public key for update files (64 hex digits); empty: the build's own key")
set(VOKALIN_UPDATE_SIGNING_KEY "${CMAKE_BINARY_DIR}/update-signing-key.pem" CACHE FILEPATH
    "Private key the build's own update key pair is kept in")

find_program(VOKALIN_OPENSSL openssl REQUIRED)
if(NOT EXISTS "${VOKALIN_UPDATE_SIGNING_KEY}")
  execute_process(
    COMMAND ${VOKALIN_OPENSSL} genpkey -algorithm ed25519 -out "${VOKALIN_UPDATE_SIGNING_KEY}"
    RESULT_VARIABLE key_result ERROR_VARIABLE key_error)
  if(NOT key_result EQUAL 0)
    message(FATAL_ERROR "Cannot make the update signing key: ${key_error}")
  endif()
  file(CHMOD "${VOKALIN_UPDATE_SIGNING_KEY}" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()

set(VOKALIN_BUILT_UPDATE_KEY "${VOKALIN_UPDATE_KEY}")
if(VOKALIN_BUILT_UPDATE_KEY STREQUAL "")
  set(public_der "${CMAKE_BINARY_DIR}/update-signing-key.pub.der")
  execute_process(
    COMMAND ${VOKALIN_OPENSSL} pkey -in "${VOKALIN_UPDATE_SIGNING_KEY}" -pubout -outform DER
            -out "${public_der}"
    RESULT_VARIABLE public_result ERROR_VARIABLE public_error)
  if(NOT public_result EQUAL 0)
    message(FATAL_ERROR "Cannot read the update signing key: ${public_error}")
  endif()
  # The DER form ends in the 32 bytes of the raw key.
  file(READ "${public_der}" public_hex HEX)
  string(LENGTH "${public_hex}" public_length)
  math(EXPR key_start "${public_length} - 64")
  string(SUBSTRING "${public_hex}" ${key_start} 64 VOKALIN_BUILT_UPDATE_KEY)
endif()
if(NOT VOKALIN_BUILT_UPDATE_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "VOKALIN_UPDATE_KEY must be 64 hex digits")
endif()
string(LENGTH "${VOKALIN_BUILT_UPDATE_KEY}" key_length)
if(NOT key_length EQUAL 64)
  message(FATAL_ERROR "VOKALIN_UPDATE_KEY must be 64 hex digits")
endif()
