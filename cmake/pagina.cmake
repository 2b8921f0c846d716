# Which page the executable embeds: a folder given with TARVELAN_PAGINA as it is; else the front
# end's production build when web/ is there; only a tree without web/ embeds the shell's test page.
# A web/ whose dependencies are missing stops the build instead of shipping the test page unnoticed.
function(tarvelan_elegir_pagina web pagina salida)
  if(pagina)
    set(${salida} "carpeta" PARENT_SCOPE)
  elseif(EXISTS ${web}/package.json)
    if(NOT EXISTS ${web}/node_modules/vite/bin/vite.js)
      message(FATAL_ERROR
        "web/ está en el árbol pero sus dependencias no están instaladas (falta web/node_modules/vite). "
        "Instalalas con `bash scripts/setup.sh` (o `npm ci` en web/), o indicá una página ya construida "
        "con -DTARVELAN_PAGINA=<carpeta>.")
    endif()
    set(${salida} "web" PARENT_SCOPE)
  else()
    set(${salida} "prueba" PARENT_SCOPE)
  endif()
endfunction()

# `cmake -DWEB=<dir> [-DPAGINA=<dir>] -P pagina.cmake` prints the choice (used by the tests).
if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tarvelan_elegir_pagina("${WEB}" "${PAGINA}" _eleccion)
  message(STATUS "pagina: ${_eleccion}")
endif()
