# What a Debian system installs: the window and the checker in bin, the menu entry with its
# icon in the hicolor theme, the checker's manual page and its bash completion, and the
# package's own documents. `scripts/package-deb` configures with the prefix /usr and packs
# it with CPack's DEB generator.
include(GNUInstallDirs)

set(_linux ${PROJECT_SOURCE_DIR}/packaging/linux)
set(_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvantelix)

install(TARGETS quorvantelix quorvantelix-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_linux}/quorvantelix.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
foreach(_size 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/res/icons/hicolor/${_size}x${_size}/apps/quorvantelix.png
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
install(FILES ${_linux}/copyright DESTINATION ${_docdir})

# The checker's manual page and bash completion are made from its own --help text, so they
# name every option it takes, and only those.
set(_gen ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${_gen}/quorvantelix-check.1 ${_gen}/quorvantelix-check.bash-completion
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}
    COMMAND python3 ${_linux}/checker-docs.py $<TARGET_FILE:quorvantelix-check>
        ${_linux}/man/quorvantelix-check.examples ${_gen}/quorvantelix-check.1
        ${_gen}/quorvantelix-check.bash-completion
    DEPENDS quorvantelix-check ${_linux}/checker-docs.py ${_linux}/man/quorvantelix-check.examples
    VERBATIM)
install(FILES ${_gen}/quorvantelix-check.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    RENAME quorvantelix-check)

# Debian keeps manual pages and changelogs compressed at the highest level, without a time
# stamp in the header, so the same sources always give the same package.
set(_compressed)
foreach(_file ${_linux}/man/quorvantelix.1 ${_gen}/quorvantelix-check.1 ${_linux}/changelog)
    get_filename_component(_name ${_file} NAME)
    set(_out ${_gen}/${_name}.gz)
    add_custom_command(OUTPUT ${_out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}
        COMMAND sh -c "gzip -9 -n -c \"$1\" > \"$2\"" gzip ${_file} ${_out}
        DEPENDS ${_file} VERBATIM)
    list(APPEND _compressed ${_out})
endforeach()
# Built by scripts/package-deb before it packs, not by every build.
add_custom_target(qv_packaging_files
    DEPENDS ${_compressed} ${_gen}/quorvantelix-check.bash-completion)
install(FILES ${_gen}/quorvantelix.1.gz ${_gen}/quorvantelix-check.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_gen}/changelog.gz DESTINATION ${_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvantelix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvantelix")
set(CPACK_PACKAGE_CONTACT "Quorvantelix developers <quorvantelix@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "HTTP proxy checker with a desktop window")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvantelix probes every proxy of up to four lists (plain host:port files\n"
    "or the proxy file of the Sleipnir browser) with a small test file, compares\n"
    "the answer byte for byte, times it and judges each proxy OK, NG or SLOW.\n"
    "The lists can then be pruned, sorted by speed and written back.\n"
    "\n"
    "The package holds the window (quorvantelix) and the terminal checker\n"
    "quorvantelix-check, which also probes through CONNECT and SOCKS tunnels\n"
    "and writes tables, JSON or plain lists.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries are found by dpkg-shlibdeps; Qt loads its window-system plugin and its
# Japanese translations at run time, which no linker sees.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-ipafont-gothic")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
