# Run by cpack: Depends for the Debian package from dpkg-shlibdeps over every
# binary the package carries, also those inside the executables.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(dpkg_shlibdeps dpkg-shlibdeps REQUIRED)
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  # dpkg-shlibdeps reads the source package's control file
  file(WRITE ${work}/debian/control
       "Source: vokalin\n\nPackage: vokalin\nArchitecture: any\nDescription: x\n")
  set(arguments "")
  foreach(binary IN LISTS VOKALIN_PACKAGE_BINARIES)
    list(APPEND arguments "-e${binary}")
  endforeach()
  execute_process(
      COMMAND ${dpkg_shlibdeps} -O ${arguments}
      WORKING_DIRECTORY ${work}
      OUTPUT_VARIABLE substvars
      ERROR_VARIABLE problems
      RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${problems}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${VOKALIN_PACKAGE_FIXED_DEPENDS}")
endif()
