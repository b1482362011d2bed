// Desktop actions the views offer: copy a text, reveal a folder, open a path in VS Code. The editor link encodes
// each path segment on its own, so spaces and a drive colon are escaped while the separators stay "/"; the
// window's permissions let only "vscode://file/" URLs through. An absolute Linux path keeps one slash after
// "file" ("vscode://file/home/me/app"), the form the editor reads as that path.
import { openUrl, revealItemInDir, writeClipboardText } from "./bridge";

/** Writes the text to the clipboard; rejects when the write fails. */
export function copyText(text: string): Promise<void> {
  return writeClipboardText(text);
}

export function revealInFolder(path: string): Promise<void> {
  return revealItemInDir(path);
}

/** The editor link for a path: "C:\\a b\\c" → "vscode://file/C%3A/a%20b/c", "/home/a b" → "vscode://file/home/a%20b". */
export function vscodeUrl(path: string): string {
  const encoded = path.replaceAll("\\", "/").split("/").map(encodeURIComponent).join("/");
  return `vscode://file/${encoded.replace(/^\/+/, "")}`;
}

export function openInVscode(path: string): Promise<void> {
  return openUrl(vscodeUrl(path));
}
