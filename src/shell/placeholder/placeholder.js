// Stand-in page for builds without the front end: proves the bridge works by showing the boot status.
const out = document.getElementById("boot-status");
if (!window.vesk) {
  out.textContent = "no bridge: this page runs outside the desktop shell";
} else {
  window.vesk
    .invoke("get_boot_status")
    .then((status) => (out.textContent = JSON.stringify(status, null, 2)))
    .catch((error) => (out.textContent = "get_boot_status failed: " + JSON.stringify(error)));
}
