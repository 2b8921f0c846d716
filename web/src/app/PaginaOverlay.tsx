// The overlay window's page; on this platform the window is never opened.
export function PaginaOverlay() {
  return <div className="ov-raiz" />;
}
