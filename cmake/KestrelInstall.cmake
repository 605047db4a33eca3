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
  install(CODE [[
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(MAKE_DIRECTORY "${root}/bin" "${root}/share/applications")
    file(CREATE_LINK ../lib/kestrel/Kestrel "${root}/bin/kestrel" SYMBOLIC)
    message(STATUS "Installing: ${root}/bin/kestrel")
    # The menu entry names the installed program by its full path: a desktop session's
    # PATH often lacks a per-user prefix such as ~/.local/bin.
    file(WRITE "${root}/share/applications/kestrel.desktop"
"[Desktop Entry]
Type=Application
Name=Kestrel
GenericName=Arcade emulator
Comment=Plays Vozar 3 arcade ROM sets that you own
Exec=${CMAKE_INSTALL_PREFIX}/bin/kestrel
Terminal=false
Categories=Game;Emulator;
")
    message(STATUS "Installing: ${root}/share/applications/kestrel.desktop")
  ]])
endif()
