# Runs at install time: writes the file-manager actions with the host's path under the prefix
# that this install uses, which `cmake --install --prefix` may change after configuring.
# Expects VIMB_ACTIONS, VIMB_BINDIR and VIMB_DATADIR (install folders, relative or absolute).

macro(vimb_absolute var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}")
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
endmacro()

vimb_absolute(_bindir "${VIMB_BINDIR}")
vimb_absolute(_datadir "${VIMB_DATADIR}")
set(_host "${_bindir}/vimb-addon-host")

# The action files name the host unquoted; a path that would need quoting there falls back
# to the host's name, found on the search path.
set(_plain_host "${_host}")
if(NOT _host MATCHES "^[A-Za-z0-9/._+-]+$")
  message(WARNING "The file-manager actions run vimb-addon-host from the search path: "
    "${_host} cannot be written into them unquoted.")
  set(_plain_host vimb-addon-host)
endif()
# The script quotes it itself.
string(REPLACE "'" "'\\''" _script_host "${_host}")

macro(vimb_install_action source folder name mode)
  file(READ "${VIMB_ACTIONS}/${source}" _text)
  if(${mode} STREQUAL "PROGRAM")
    string(REPLACE "\"@VIMB_ADDON_HOST@\"" "'${_script_host}'" _text "${_text}")
    set(_permissions OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
  else()
    set(_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
  string(REPLACE "@VIMB_ADDON_HOST@" "${_plain_host}" _text "${_text}")
  set(_file "$ENV{DESTDIR}${_datadir}/${folder}/${name}")
  message(STATUS "Installing: ${_file}")
  file(WRITE "${_file}" "${_text}")
  file(CHMOD "${_file}" PERMISSIONS ${_permissions})
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_file}")
endmacro()

vimb_install_action(open-in-vimb.nautilus.in nautilus/scripts "Open in Vimb" PROGRAM)
vimb_install_action(vimb.nemo_action.in nemo/actions vimb.nemo_action FILE)
# The file-manager action format, read by Caja (with caja-actions) and by PCManFM.
vimb_install_action(vimb-file-manager-action.desktop.in file-manager/actions vimb.desktop FILE)
# Dolphin wants its service menus executable outside the system folders.
vimb_install_action(vimb-dolphin.desktop.in kio/servicemenus vimb.desktop PROGRAM)
# Thunar keeps every custom action in one file per user: this one is merged by hand.
vimb_install_action(thunar-uca.xml.in vimb/thunar uca.xml FILE)
