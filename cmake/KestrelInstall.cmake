# A program run from the build folder keeps settings, saves and screenshots in Data/
# beside itself (the tests rely on that); the installed one, in lib/kestrel/, keeps the
# user's files in the XDG folders, so removing the build folder or reinstalling loses
# nothing.
# The program and the host-core library stay side by side, since the program loads the
# library from its own folder; bin/kestrel points at the program.
set(KESTREL_INSTALL_DIR lib/kestrel)
if(TARGET Kestrel AND TARGET KestrelHostCore)
  install(TARGETS Kestrel RUNTIME DESTINATION ${KESTREL_INSTALL_DIR})
  install(TARGETS KestrelHostCore LIBRARY DESTINATION ${KESTREL_INSTALL_DIR})
  # The settings window's "Read me" button opens the copy beside the program.
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${KESTREL_INSTALL_DIR})
  # The menu entry's icon, by name from the theme every desktop falls back to.
  install(FILES ${CMAKE_SOURCE_DIR}/Src/Program/kestrel.svg DESTINATION share/icons/hicolor/scalable/apps)
  install(CODE [[
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(MAKE_DIRECTORY "${root}/bin" "${root}/share/applications")
    file(CREATE_LINK ../lib/kestrel/Kestrel "${root}/bin/kestrel" SYMBOLIC)
    message(STATUS "Installing: ${root}/bin/kestrel")
    # The menu entry names the installed program by its full path: a desktop session's
    # PATH often lacks a per-user prefix such as ~/.local/bin. With a file (a ROM-set zip
    # opened with Kestrel or dropped on the entry) the game starts; without one, %f
    # expands to nothing and the settings window opens.
    # The path is one quoted argument of the Exec line, as the desktop entry format reads
    # it: within the quotes a backslash, double quote, backquote or dollar sign is escaped
    # with a backslash and a percent sign is doubled, so that a prefix with blanks,
    # apostrophes or percent signs still names the program; the line is a string value,
    # whose own escaping then doubles every backslash again.
    set(program "${CMAKE_INSTALL_PREFIX}/bin/kestrel")
    string(REPLACE "\\" "\\\\" program "${program}")
    string(REPLACE "\"" "\\\"" program "${program}")
    string(REPLACE "`" "\\`" program "${program}")
    string(REPLACE "\$" "\\\$" program "${program}")
    string(REPLACE "%" "%%" program "${program}")
    string(REPLACE "\\" "\\\\" program "${program}")
    set(program "\"${program}\"")
    file(WRITE "${root}/share/applications/kestrel.desktop"
"[Desktop Entry]
Type=Application
Name=Kestrel
GenericName=Arcade emulator
Comment=Plays Vozar 3 arcade ROM sets that you own
Icon=kestrel
Exec=${program} %f
Terminal=false
Categories=Game;Emulator;
")
    message(STATUS "Installing: ${root}/share/applications/kestrel.desktop")
  ]])
endif()
