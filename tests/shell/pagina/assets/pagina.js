document.getElementById("root").dataset.listo = "1";
