# SPDX-License-Identifier: MIT
# A build for another Debian architecture with Debian's cross compiler:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake -DDEB_HOST_ARCH=i386 ...
# The target's libraries come from its multiarch packages (libncurses-dev:i386
# and so on) or, with KORBILAN_SYSROOT, from packages unpacked into that
# directory (where they cannot be installed beside this machine's own).
# Its programs run under qemu-user where this machine cannot run them itself.
if(NOT DEB_HOST_ARCH)
  set(DEB_HOST_ARCH "$ENV{DEB_HOST_ARCH}")
endif()
if(NOT KORBILAN_SYSROOT)
  set(KORBILAN_SYSROOT "$ENV{KORBILAN_SYSROOT}")
endif()
# try_compile reads this file again, without the cache: the environment carries both.
set(ENV{DEB_HOST_ARCH} "${DEB_HOST_ARCH}")
set(ENV{KORBILAN_SYSROOT} "${KORBILAN_SYSROOT}")

foreach(variable GNU_TYPE GNU_CPU MULTIARCH)
  execute_process(COMMAND dpkg-architecture -a "${DEB_HOST_ARCH}" -q DEB_HOST_${variable}
                  OUTPUT_VARIABLE host_${variable} OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endforeach()
if(NOT host_GNU_TYPE)
  message(FATAL_ERROR "DEB_HOST_ARCH=${DEB_HOST_ARCH}: not an architecture dpkg knows")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${host_GNU_CPU}")
set(CMAKE_C_COMPILER "${host_GNU_TYPE}-gcc")
set(CMAKE_CXX_COMPILER "${host_GNU_TYPE}-g++")
set(CMAKE_LIBRARY_ARCHITECTURE "${host_MULTIARCH}")

set(pkgconfig_dirs "/usr/lib/${host_MULTIARCH}/pkgconfig:/usr/share/pkgconfig")
if(KORBILAN_SYSROOT)
  set(CMAKE_FIND_ROOT_PATH "${KORBILAN_SYSROOT}")
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(pkgconfig_dirs "${KORBILAN_SYSROOT}/usr/lib/${host_MULTIARCH}/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${KORBILAN_SYSROOT}")
  # The unpacked libraries are found at link time as the loader finds them
  # (a linker script there names its library by file name alone).
  set(CMAKE_EXE_LINKER_FLAGS_INIT
      "-L${KORBILAN_SYSROOT}/lib/${host_MULTIARCH} -Wl,-rpath-link,${KORBILAN_SYSROOT}/usr/lib/${host_MULTIARCH}:${KORBILAN_SYSROOT}/lib/${host_MULTIARCH}")
endif()
set(ENV{PKG_CONFIG_LIBDIR} "${pkgconfig_dirs}")

execute_process(COMMAND dpkg-architecture -q DEB_BUILD_ARCH OUTPUT_VARIABLE build_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
# An i386 program runs on amd64 as it is; any other goes through qemu, with
# the cross compiler's C library and the target's libraries.
if(NOT (build_arch STREQUAL "amd64" AND DEB_HOST_ARCH STREQUAL "i386"))
  set(library_path "")
  if(KORBILAN_SYSROOT)
    set(library_path
        "${KORBILAN_SYSROOT}/usr/lib/${host_MULTIARCH}:${KORBILAN_SYSROOT}/lib/${host_MULTIARCH}")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "QEMU_LD_PREFIX=/usr/${host_GNU_TYPE}" "QEMU_SET_ENV=LD_LIBRARY_PATH=${library_path}"
      "qemu-${host_GNU_CPU}")
endif()
