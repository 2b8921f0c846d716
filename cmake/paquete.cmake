# System install (`cmake --install`) and the Debian package (`cpack -G DEB` in the build tree, or
# the `package` target): the executable, the desktop entry, the emblem in the freedesktop icon theme,
# AppStream metadata and the package's documents. Templates live in paquete/.
include(GNUInstallDirs)

set(TARVELAN_AUTORES "Tarvelan Games" CACHE STRING "Package authors")
set(TARVELAN_SITIO "https://${TARVELAN_PORTAL_HOST}" CACHE STRING "Maker's web site (package homepage)")
set(TARVELAN_DESCRIPCION "Launcher de Tarvelan Games")
# The longer text of the package, the AppStream data and the manual page.
set(TARVELAN_DESCRIPCION_LARGA "Tienda, biblioteca y comunidad de ${TARVELAN_NOMBRE} en un solo programa: \
instala, actualiza, verifica y abre juegos, y acompaña a los amigos con chat, grupos, foros, noticias \
y game jams.")
# The package is named after the product: "Tarvelan Games" gives "tarvelan-games".
string(TOLOWER "${TARVELAN_NOMBRE}" TARVELAN_PAQUETE)
string(REGEX REPLACE "[^a-z0-9.+-]+" "-" TARVELAN_PAQUETE "${TARVELAN_PAQUETE}")
set(TARVELAN_MANTENEDOR "${TARVELAN_AUTORES} <${TARVELAN_CORREO_SOPORTE}>")

# This version's date and notes come from the page's release notes, so the package's changelog and
# the AppStream release say what the about card says.
set(_notas_ts ${CMAKE_SOURCE_DIR}/web/src/features/autoactualizacion/notas.ts)
set(TARVELAN_FECHA "")
set(TARVELAN_NOTAS "Versión ${TARVELAN_VERSION}.")
if(EXISTS ${_notas_ts})
  string(REPLACE "." "\\." _v "${TARVELAN_VERSION}")
  file(STRINGS ${_notas_ts} _linea ENCODING UTF-8 REGEX "version: '${_v}'")
  if(_linea MATCHES "fecha: '([0-9-]+)', notas: '([^']*)'")
    set(TARVELAN_FECHA ${CMAKE_MATCH_1})
    set(TARVELAN_NOTAS ${CMAKE_MATCH_2})
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_notas_ts})
endif()
if(TARVELAN_FECHA STREQUAL "")
  string(TIMESTAMP TARVELAN_FECHA "%Y-%m-%d" UTC)
endif()
string(REPLACE "&" "&amp;" TARVELAN_NOTAS_XML "${TARVELAN_NOTAS}")
string(REPLACE "<" "&lt;" TARVELAN_NOTAS_XML "${TARVELAN_NOTAS_XML}")
string(REPLACE ">" "&gt;" TARVELAN_NOTAS_XML "${TARVELAN_NOTAS_XML}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -d "${TARVELAN_FECHA} 12:00:00" "+%a, %d %b %Y %H:%M:%S +0000"
  OUTPUT_VARIABLE TARVELAN_FECHA_DEBIAN OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(_gen ${CMAKE_BINARY_DIR}/generado/paquete)
configure_file(${CMAKE_SOURCE_DIR}/paquete/entrada.desktop.in ${_gen}/${TARVELAN_IDENTIFICADOR}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/paquete/metainfo.xml.in ${_gen}/${TARVELAN_IDENTIFICADOR}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/paquete/copyright.in ${_gen}/copyright @ONLY)
# `texto` broken into lines of at most `ancho` columns, joined by `union` (a line feed and the
# next line's indentation), for the Debian files that want 80-column lines.
function(tarvelan_ajustar salida ancho union texto)
  set(_out "")
  set(_fila "")
  string(REPLACE " " ";" _palabras "${texto}")
  foreach(_p IN LISTS _palabras)
    string(LENGTH "${_fila} ${_p}" _largo)
    if(_fila STREQUAL "")
      set(_fila "${_p}")
    elseif(_largo GREATER ancho)
      string(APPEND _out "${_fila}${union}")
      set(_fila "${_p}")
    else()
      string(APPEND _fila " ${_p}")
    endif()
  endforeach()
  set(${salida} "${_out}${_fila}" PARENT_SCOPE)
endfunction()
tarvelan_ajustar(TARVELAN_NOTAS_DEBIAN 74 "\n    " "${TARVELAN_NOTAS}")
configure_file(${CMAKE_SOURCE_DIR}/paquete/changelog.in ${_gen}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/paquete/tarvelan-launcher.1.in ${_gen}/tarvelan-launcher.1 @ONLY)

# The icons are the emblem the program shows as its window and tray icon (32 pixels), scaled at build
# time to the installers' sizes: 32, 128 and 128@2 (256 pixels). The emblem is two flat colours
# with a pixel-aligned letter, so colour scales by whole pixels (sharp edges) while the outline's
# opacity is scaled smoothly, blurred by about half a source pixel and steepened again (round corners).
find_program(CONVERT convert REQUIRED)
set(_emblema ${CMAKE_SOURCE_DIR}/src/bandeja/emblema.png)
set(_iconos)
foreach(_par IN ITEMS "32x32:32:0" "128x128:128:2" "128x128@2:256:4")
  string(REPLACE ":" ";" _par "${_par}")
  list(GET _par 0 _carpeta)
  list(GET _par 1 _lado)
  list(GET _par 2 _difuso)
  set(_png ${_gen}/iconos/${_carpeta}/${TARVELAN_IDENTIFICADOR}.png)
  if(_difuso EQUAL 0)
    set(_escalar)
  else()
    # Transparent pixels take the emblem's blue, so the softened outline has no dark fringe.
    set(_escalar -background "#12A4D9" -alpha background
      "(" -clone 0 -alpha off -filter point -resize ${_lado}x${_lado} ")"
      "(" -clone 0 -alpha extract -filter Lanczos -resize ${_lado}x${_lado} -blur 0x${_difuso} -level 40%,60% ")"
      -delete 0 -compose CopyOpacity -composite)
  endif()
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}/iconos/${_carpeta}
    COMMAND ${CONVERT} ${_emblema} ${_escalar} -strip PNG32:${_png}
    DEPENDS ${_emblema}
    COMMENT "Icono ${_carpeta}"
    VERBATIM)
  list(APPEND _iconos ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_carpeta}/apps)
endforeach()
# Debian wants both documents compressed at the highest level, without a time stamp.
foreach(_doc changelog tarvelan-launcher.1)
  add_custom_command(OUTPUT ${_gen}/${_doc}.gz
    COMMAND gzip -9 -n -f -k ${_gen}/${_doc}
    DEPENDS ${_gen}/${_doc}
    VERBATIM)
endforeach()
add_custom_target(paquete_archivos ALL DEPENDS ${_iconos} ${_gen}/changelog.gz ${_gen}/tarvelan-launcher.1.gz)

install(TARGETS tarvelan-launcher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_gen}/${TARVELAN_IDENTIFICADOR}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_gen}/${TARVELAN_IDENTIFICADOR}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_gen}/tarvelan-launcher.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_gen}/copyright ${_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TARVELAN_PAQUETE})

# The Debian package. Library dependencies are computed from the binary (dpkg-shlibdeps); what it
# loads at run time or needs to look right is listed by hand: the tray library (dlopen), the colour
# emoji font the page's texts use, and a Secret Service for the secure store's key.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TARVELAN_PAQUETE})
set(CPACK_PACKAGE_VERSION ${TARVELAN_VERSION})
set(CPACK_PACKAGE_VENDOR ${TARVELAN_AUTORES})
set(CPACK_PACKAGE_CONTACT ${TARVELAN_MANTENEDOR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${TARVELAN_DESCRIPCION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TARVELAN_MANTENEDOR})
# Not "games": Debian keeps that section for games installed in /usr/games; this is their client.
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARVELAN_SITIO})
# CPack puts the summary above this and indents each line.
tarvelan_ajustar(CPACK_DEBIAN_PACKAGE_DESCRIPTION 76 "\n" "${TARVELAN_DESCRIPCION_LARGA}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Anything else loaded at run time (plugins, dlopen) goes here too: dpkg-shlibdeps cannot see it.
# The call engine's GStreamer elements (webrtcbin, nice, Opus, VP8, PulseAudio) are plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libayatana-appindicator3-1, fonts-noto-color-emoji, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-nice, gstreamer1.0-pulseaudio")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | keepassxc")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
