# Install rules and CPack settings for the three release packages:
#
#   KOLVEX_INSTALL_LAYOUT=debian  the Debian package (CPack DEB): the tool in
#       lib/kolvex/ with bin/kolvex linking to it, the man page, the desktop
#       entry, the bash completion and the documentation where Debian keeps
#       them. The dictionaries are configuration files in etc/kolvex/, linked
#       from beside the executable, so that dpkg keeps a user's edits across
#       upgrades.
#   KOLVEX_INSTALL_LAYOUT=folder  one folder holding the tool, its two
#       dictionaries and the documentation (CPack TGZ on Linux, ZIP for
#       Windows): unpacked anywhere, it runs from where it lies.
#
# The tool reads its dictionaries from the directory of its executable
# (/proc/self/exe on Linux, GetModuleFileName on Windows), so in either
# layout they lie beside the real executable, never beside a link to it.
include(GNUInstallDirs)

if(WIN32)
  set(kolvex_default_layout folder)
else()
  set(kolvex_default_layout debian)
endif()
set(KOLVEX_INSTALL_LAYOUT ${kolvex_default_layout} CACHE STRING
  "What the install rules and CPack make: debian (a .deb) or folder (an archive of one folder)")
set_property(CACHE KOLVEX_INSTALL_LAYOUT PROPERTY STRINGS debian folder)
option(KOLVEX_STATIC "Link the executable statically (the Linux archive runs on any glibc)" OFF)
if(KOLVEX_STATIC)
  target_link_options(kolvex PRIVATE -static)
endif()
if(MINGW)
  # The PE header holds the link time unless told not to: without it the
  # same tree links to the same Kolvex.exe.
  target_link_options(kolvex PRIVATE -Wl,--no-insert-timestamp)
endif()

set(KOLVEX_DICTIONARIES ${PROJECT_SOURCE_DIR}/data/rapTypes.txt ${PROJECT_SOURCE_DIR}/data/rapComments.txt)
set(kolvex_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(kolvex_generated ${PROJECT_BINARY_DIR}/packaging)

# The dates of the man page and of the Debian changelog: the time of the
# last commit when SOURCE_DATE_EPOCH gives it (make dist does), so that the
# same tree gives the same pages.
string(TIMESTAMP KOLVEX_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KOLVEX_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The man page carries the version; the Windows README is written with the
# CR LF line ends of Windows text files (older Notepads show a file of bare
# LF line ends as one line).
configure_file(${kolvex_packaging}/kolvex.1.in ${kolvex_generated}/kolvex.1 @ONLY)
configure_file(${kolvex_packaging}/README-windows.txt.in ${kolvex_generated}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${kolvex_packaging}/changelog.in ${kolvex_generated}/changelog @ONLY)

if(KOLVEX_INSTALL_LAYOUT STREQUAL "debian")
  set(kolvex_libdir lib/kolvex)
  set(kolvex_confdir ${CMAKE_INSTALL_FULL_SYSCONFDIR}/kolvex)
  set(kolvex_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/kolvex)

  # gzip -n: no name and no time stamp in the header, so the same page
  # compresses to the same bytes on every build.
  find_program(KOLVEX_GZIP gzip REQUIRED)
  foreach(page kolvex.1 changelog)
    add_custom_command(OUTPUT ${kolvex_generated}/${page}.gz
      COMMAND ${KOLVEX_GZIP} -9nc ${kolvex_generated}/${page} > ${kolvex_generated}/${page}.gz
      DEPENDS ${kolvex_generated}/${page} VERBATIM)
  endforeach()
  add_custom_target(kolvex_compressed_docs ALL
    DEPENDS ${kolvex_generated}/kolvex.1.gz ${kolvex_generated}/changelog.gz)

  install(TARGETS kolvex RUNTIME DESTINATION ${kolvex_libdir})
  # A stripped install drops the compilers' notes too, as dh_strip does.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${kolvex_libdir}/kolvex\" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  ")
  install(FILES ${KOLVEX_DICTIONARIES} DESTINATION ${kolvex_confdir})
  install(FILES ${kolvex_generated}/kolvex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${kolvex_packaging}/kolvex.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  # The desktop entry opens files through kolvex-open, which handles each
  # beside itself; the MIME type makes file managers offer it for PBOs
  # (dpkg's triggers update the MIME and desktop databases).
  install(PROGRAMS ${kolvex_packaging}/kolvex-open DESTINATION ${kolvex_libdir})
  install(FILES ${kolvex_packaging}/kolvex-pbo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages
    RENAME kolvex.xml)
  install(FILES ${kolvex_packaging}/kolvex.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME kolvex)
  install(FILES ${kolvex_packaging}/copyright ${kolvex_generated}/changelog.gz DESTINATION ${kolvex_docdir})
  # bin/kolvex links to the executable (relative: both lie under the
  # prefix); the dictionaries beside it link to /etc (absolute: another
  # top-level directory).
  install(CODE "
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(MAKE_DIRECTORY \"\${root}/${CMAKE_INSTALL_BINDIR}\")
    file(CREATE_LINK ../${kolvex_libdir}/kolvex \"\${root}/${CMAKE_INSTALL_BINDIR}/kolvex\" SYMBOLIC)
    foreach(dictionary rapTypes.txt rapComments.txt)
      file(CREATE_LINK ${kolvex_confdir}/\${dictionary} \"\${root}/${kolvex_libdir}/\${dictionary}\" SYMBOLIC)
    endforeach()
  ")

  # dpkg keeps changed configuration files on upgrade and removal only when
  # the package lists them.
  file(WRITE ${kolvex_generated}/conffiles
    "${kolvex_confdir}/rapComments.txt\n${kolvex_confdir}/rapTypes.txt\n")

  set(CPACK_GENERATOR DEB)
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
  set(CPACK_DEBIAN_PACKAGE_NAME kolvex)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The Open dialog and the message boxes of a desktop start are zenity's.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS zenity)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kolvex_generated}/conffiles)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
else()
  if(WIN32)
    # The zip holds the files themselves: Explorer's "Extract All" already
    # makes a folder named after the zip, with Kolvex.exe and its
    # dictionaries side by side in it.
    set(kolvex_folder .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME Kolvex-${PROJECT_VERSION}-win64)
  else()
    # One folder, kolvex-1.05/, as Linux archives are unpacked.
    set(kolvex_folder kolvex-${PROJECT_VERSION})
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME kolvex-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  install(TARGETS kolvex RUNTIME DESTINATION ${kolvex_folder})
  install(FILES ${KOLVEX_DICTIONARIES} DESTINATION ${kolvex_folder})
  if(WIN32)
    install(FILES ${kolvex_generated}/README.txt DESTINATION ${kolvex_folder})
  else()
    install(FILES ${kolvex_generated}/kolvex.1 ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
      ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${kolvex_folder})
  endif()
endif()

set(CPACK_PACKAGE_NAME kolvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Ostrand)
set(CPACK_PACKAGE_CONTACT "Ostrand <ostrand@kolvex.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decoder of binarized game config files (Rap) to config text")
set(CPACK_PACKAGE_DESCRIPTION
  "Kolvex turns binarized configuration files of the Real Virtuality game engine
(Rap files: config.bin, binarized .rvmat and .bisurf files, binarized
mission.sqm) back into readable config text. Two dictionaries annotate the
text with symbolic names, true and false, decibel values and comments.
Started from the desktop, it asks for its files with an Open dialog.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/cpack)
include(CPack)
