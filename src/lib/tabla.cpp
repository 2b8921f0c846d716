/*
 * Declares, as compile-time constants, the commands that can be called, with their arguments and
 * the way each one runs. Despachador uses buscar_comando twice: to refuse a body whose name has no
 * row here, and to find the row when a call arrives. It then checks the call's arguments in the
 * order listed here before the body sees them. A row whose body was not registered behaves like an
 * unknown command.
 */
#include "lib/tabla.h"

#include <array>

namespace tarvelan::lib {

namespace {

// Each argument gives its key in the call's JSON object, its type name and whether it may be
// absent or null. The type must be one that Despachador::comprobar knows or a record with a
// registered validator; otherwise the first value checked against it ends the program.
constexpr Argumento k_espacio_libre[] = {{"ruta", "text", false}};
// The listed order decides which error is reported: an empty object is refused for "titulo", even
// though all three are missing. "accion" is required too, although the body drops it.
constexpr Argumento k_notificar[] = {{"titulo", "text", false}, {"texto", "text", false}, {"accion", "text", false}};
// "datos" travels as a value inside the JSON object. A raw bytes payload is refused for this
// command, because it has named arguments.
constexpr Argumento k_subir_archivo[] = {{"url", "text", false}, {"contentType", "text", false}, {"datos", "bytes", false}};
constexpr Argumento k_preferencias_bandeja[] = {{"cerrarABandeja", "bool", false}};
constexpr Argumento k_bandeja_estado[] = {{"estado", "text", false}};
constexpr Argumento k_bandeja_no_leidos[] = {{"n", "u32", false}};
// A call without "ir", or with null there, still reaches the body, which has to handle its
// absence.
constexpr Argumento k_panel_abrir[] = {{"codigo", "text", false}, {"admin", "bool", false}, {"ir", "text", true}};
constexpr Argumento k_seguro_borrar[] = {{"nombre", "text", false}};
constexpr Argumento k_seguro_leer[] = {{"nombre", "text", false}};
constexpr Argumento k_seguro_guardar[] = {{"nombre", "text", false}, {"valor", "text", false}};
// The record's validator is looked up by this exact text, so the name here and the registered one
// must match in every letter.
constexpr Argumento k_save_installed[] = {{"entry", "InstalledGame", false}};
constexpr Argumento k_remove_installed[] = {{"gameId", "text", false}};
constexpr Argumento k_delete_partial_install[] = {{"dir", "text", false}};
// Every element of "files" is checked before the body runs, so one bad record refuses the whole
// call and no part of the work has begun. An empty list passes this check, so the body must be
// ready for one.
constexpr Argumento k_install_files[] = {{"id", "text", false}, {"files", "list<RemoteFile>", false}, {"dest", "text", false}, {"limitBps", "u64", true}};
// "sha256" and "limitBps" may each be left out independently; when present they must still have
// the right type, or the call is refused.
constexpr Argumento k_download_file[] = {{"id", "text", false}, {"url", "text", false}, {"dest", "text", false}, {"sha256", "text", true}, {"limitBps", "u64", true}};
constexpr Argumento k_extract_zip[] = {{"id", "text", false}, {"src", "text", false}, {"dest", "text", false}, {"deleteSource", "bool", true}};
constexpr Argumento k_pause_download[] = {{"id", "text", false}};
constexpr Argumento k_cancel_download[] = {{"id", "text", false}, {"dest", "text", false}};
constexpr Argumento k_tamano_instalacion[] = {{"dir", "text", false}};
// This "archivos" and the one in the next table share a key but hold different records, so each
// needs its own validator.
constexpr Argumento k_verificar_instalacion[] = {{"id", "text", false}, {"dir", "text", false}, {"archivos", "list<ArchivoEsperado>", false}};
constexpr Argumento k_cambios_instalacion[] = {{"dir", "text", false}, {"archivos", "list<ArchivoVersion>", false}};
// "enlaces" depends on a registered record validator, while "ejecutables" uses a built-in type and
// needs none.
constexpr Argumento k_finalizar_instalacion[] = {{"dest", "text", false}, {"enlaces", "list<Enlace>", false}, {"ejecutables", "list<text>", false}};
constexpr Argumento k_abrir_carpeta[] = {{"dir", "text", false}};
constexpr Argumento k_borrar_partidas[] = {{"dir", "text", false}};
// Only the shapes are checked here: an object with text values and a list of texts. The limits on
// the number, length and characters of the arguments, and the choice of accepted variable names,
// are applied in launch_game and its helpers. Both optional arguments become empty containers
// there when absent.
constexpr Argumento k_launch_game[] = {{"gameId", "text", false}, {"path", "text", false}, {"env", "map<text>", true}, {"args", "list<text>", true}};
constexpr Argumento k_canal_responder[] = {{"id", "text", false}, {"estado", "u16", false}, {"cuerpo", "text", false}};
constexpr Argumento k_review_saves_enter[] = {{"savesDir", "text", false}};
constexpr Argumento k_review_saves_exit[] = {{"savesDir", "text", false}};
constexpr Argumento k_review_saves_delete[] = {{"savesDir", "text", false}};
constexpr Argumento k_overlay_configurar[] = {{"habilitado", "bool", false}, {"atajo", "text", false}};
constexpr Argumento k_overlay_juego_iniciado[] = {{"gameId", "text", false}, {"titulo", "text", false}};
constexpr Argumento k_overlay_juego_cerrado[] = {{"gameId", "text", false}};
constexpr Argumento k_overlay_aviso[] = {{"ms", "u64", false}};
constexpr Argumento k_overlay_probar_atajo[] = {{"atajo", "text", false}};
constexpr Argumento k_pantalla_vista[] = {{"tipo", "text", false}, {"id", "text", false}};
// "canal" arrives as an object such as {"__canal__": 7}, and the decoder exchanges the number for
// the page's channel, refusing an unknown one. "pedido" is listed first, so a malformed request is
// refused before any channel is looked up.
constexpr Argumento k_pantalla_iniciar[] = {{"pedido", "Pedido", false}, {"canal", "channel", false}};
constexpr Argumento k_pantalla_perfil[] = {{"altoMax", "u32", false}, {"fps", "u32", false}};
constexpr Argumento k_capturas_configurar[] = {{"atajo", "text", false}, {"buffer", "bool", false}};
constexpr Argumento k_captura_miniatura[] = {{"juego", "text", false}, {"id", "text", false}};
constexpr Argumento k_captura_ruta[] = {{"juego", "text", false}, {"id", "text", false}};
constexpr Argumento k_captura_borrar[] = {{"juego", "text", false}, {"id", "text", false}};
constexpr Argumento k_captura_video[] = {{"juego", "text", false}, {"id", "text", false}};
// "carpeta" has no default: leaving it out is an error, not the same as false.
constexpr Argumento k_captura_abrir[] = {{"juego", "text", false}, {"id", "text", false}, {"carpeta", "bool", false}};
constexpr Argumento k_captura_subir[] = {{"juego", "text", false}, {"id", "text", false}, {"url", "text", false}, {"urlMiniatura", "text", false}};
// "medio" is the one argument here that may be missing; the other two identify the capture and are
// required.
constexpr Argumento k_captura_marcar_subida[] = {{"juego", "text", false}, {"id", "text", false}, {"medio", "text", true}};
constexpr Argumento k_vertical_exportar[] = {{"juego", "text", false}, {"id", "text", false}, {"opciones", "Opciones", false}};
constexpr Argumento k_vertical_abrir[] = {{"juego", "text", false}, {"id", "text", false}, {"carpeta", "bool", false}};
constexpr Argumento k_vertical_copiar[] = {{"juego", "text", false}, {"id", "text", false}};

// The size must follow the number of rows: too many rows do not compile, but too few compile and
// leave blank entries at the end. Empty braces mean no arguments, so nothing in the call is
// checked. Tarea sends the body to a task, where it can overlap with other commands and must lock
// shared state; the other two modes run it on the calling thread, which waits until the body
// returns.
constexpr std::array<Comando, 74> kComandos{{
    {"version_windows", {}, Ejecucion::Principal},
    {"nombre_equipo", {}, Ejecucion::Principal},
    {"espacio_libre", k_espacio_libre, Ejecucion::Principal},
    {"sistema_actual", {}, Ejecucion::Principal},
    {"linux_es_appimage", {}, Ejecucion::Principal},
    {"actualizar_solo", {}, Ejecucion::PrincipalEnLinea},
    {"notificar", k_notificar, Ejecucion::PrincipalEnLinea},
    {"subir_archivo", k_subir_archivo, Ejecucion::Tarea},
    {"subir_adjunto", {}, Ejecucion::Tarea},
    {"fue_arranque_minimizado", {}, Ejecucion::PrincipalEnLinea},
    {"preferencias_bandeja", k_preferencias_bandeja, Ejecucion::PrincipalEnLinea},
    {"bandeja_estado", k_bandeja_estado, Ejecucion::PrincipalEnLinea},
    {"bandeja_no_leidos", k_bandeja_no_leidos, Ejecucion::PrincipalEnLinea},
    {"mostrar_ventana", {}, Ejecucion::PrincipalEnLinea},
    {"salir_del_todo", {}, Ejecucion::Principal},
    {"panel_abrir", k_panel_abrir, Ejecucion::Tarea},
    {"seguro_estado", {}, Ejecucion::Tarea},
    {"seguro_borrar", k_seguro_borrar, Ejecucion::Principal},
    {"seguro_leer", k_seguro_leer, Ejecucion::Tarea},
    {"seguro_guardar", k_seguro_guardar, Ejecucion::Tarea},
    {"get_installed", {}, Ejecucion::Principal},
    {"save_installed", k_save_installed, Ejecucion::Principal},
    {"remove_installed", k_remove_installed, Ejecucion::Principal},
    {"default_install_dir", {}, Ejecucion::Principal},
    {"delete_partial_install", k_delete_partial_install, Ejecucion::Principal},
    {"install_files", k_install_files, Ejecucion::Tarea},
    {"download_file", k_download_file, Ejecucion::Tarea},
    {"extract_zip", k_extract_zip, Ejecucion::Tarea},
    {"pause_download", k_pause_download, Ejecucion::Principal},
    {"cancel_download", k_cancel_download, Ejecucion::Tarea},
    {"tamano_instalacion", k_tamano_instalacion, Ejecucion::Tarea},
    {"verificar_instalacion", k_verificar_instalacion, Ejecucion::Tarea},
    {"cambios_instalacion", k_cambios_instalacion, Ejecucion::Tarea},
    {"finalizar_instalacion", k_finalizar_instalacion, Ejecucion::Tarea},
    {"abrir_carpeta", k_abrir_carpeta, Ejecucion::Principal},
    {"borrar_partidas", k_borrar_partidas, Ejecucion::Principal},
    {"launch_game", k_launch_game, Ejecucion::Principal},
    {"pedido_jugar", {}, Ejecucion::Principal},
    {"canal_responder", k_canal_responder, Ejecucion::Principal},
    {"review_saves_enter", k_review_saves_enter, Ejecucion::Principal},
    {"review_saves_exit", k_review_saves_exit, Ejecucion::Principal},
    {"review_saves_delete", k_review_saves_delete, Ejecucion::Principal},
    {"overlay_configurar", k_overlay_configurar, Ejecucion::Tarea},
    {"overlay_juego_iniciado", k_overlay_juego_iniciado, Ejecucion::Tarea},
    {"overlay_juego_cerrado", k_overlay_juego_cerrado, Ejecucion::Tarea},
    {"overlay_aviso", k_overlay_aviso, Ejecucion::Tarea},
    {"overlay_cerrar", {}, Ejecucion::Tarea},
    {"overlay_abrir_launcher", {}, Ejecucion::Tarea},
    {"overlay_probar_atajo", k_overlay_probar_atajo, Ejecucion::Tarea},
    {"overlay_estado", {}, Ejecucion::Principal},
    {"pantalla_fuentes", {}, Ejecucion::Principal},
    {"pantalla_vista", k_pantalla_vista, Ejecucion::Tarea},
    {"pantalla_iniciar", k_pantalla_iniciar, Ejecucion::Principal},
    {"pantalla_perfil", k_pantalla_perfil, Ejecucion::Principal},
    {"pantalla_detener", {}, Ejecucion::Principal},
    {"capturas_configurar", k_capturas_configurar, Ejecucion::Tarea},
    {"capturas_listar", {}, Ejecucion::Principal},
    {"capturas_estado", {}, Ejecucion::Principal},
    {"captura_pantalla", {}, Ejecucion::Tarea},
    {"clip_alternar", {}, Ejecucion::Tarea},
    {"buffer_guardar", {}, Ejecucion::Tarea},
    {"captura_miniatura", k_captura_miniatura, Ejecucion::PrincipalEnLinea},
    {"captura_ruta", k_captura_ruta, Ejecucion::PrincipalEnLinea},
    {"captura_borrar", k_captura_borrar, Ejecucion::Principal},
    {"captura_video", k_captura_video, Ejecucion::Principal},
    {"captura_abrir", k_captura_abrir, Ejecucion::Principal},
    {"capturas_abrir_carpeta", {}, Ejecucion::Principal},
    {"captura_subir", k_captura_subir, Ejecucion::Tarea},
    {"captura_marcar_subida", k_captura_marcar_subida, Ejecucion::Principal},
    {"vertical_estado", {}, Ejecucion::Principal},
    {"vertical_exportar", k_vertical_exportar, Ejecucion::Tarea},
    {"vertical_cancelar", {}, Ejecucion::Principal},
    {"vertical_abrir", k_vertical_abrir, Ejecucion::Principal},
    {"vertical_copiar", k_vertical_copiar, Ejecucion::Principal},
}};

}  // namespace

// The span refers to static storage, so it stays valid for the whole run of the program.
std::span<const Comando> tabla_de_comandos() { return kComandos; }

// Compares whole names, case included, and returns the first match, so a repeated name further
// down would never be reached. The result points into the static table, which is why a task may
// keep it after the call has returned; null means the name is not listed.
const Comando* buscar_comando(std::string_view nombre) {
  for (const auto& c : kComandos)
    if (c.nombre == nombre) return &c;
  return nullptr;
}

}  // namespace tarvelan::lib
