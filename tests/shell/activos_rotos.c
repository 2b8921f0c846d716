/* An asset table cut short, linked in place of the build's own: its one entry announces a name
   longer than the bytes that follow. */
const unsigned char tarvelan_activos[] = {100, 0, 0, 0, 'x'};
const unsigned long tarvelan_activos_tam = sizeof tarvelan_activos;
