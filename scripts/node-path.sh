# Sourced by scripts/setup, run and test: puts a Node.js that the front end's tools accept first on PATH.
# Vite 7 asks for ^20.19 or >= 22.12 and ESLint 10 for ^20.19, ^22.13 or >= 24, so a `node` on PATH in
# ^20.19 || ^22.13 || >= 24 is used as it is. Otherwise (Debian 12's own nodejs is 18) scripts/setup has installed one
# from the npm registry into .tools/node of this checkout (git-ignored), and that one goes first on PATH.
VESK_NODE_PREFIX="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node"

# True when the node program $1 runs and is in the accepted range.
vesk_node_ok() {
  "$1" -e 'const [major, minor] = process.versions.node.split(".").map(Number);
    process.exit((major === 20 && minor >= 19) || (major === 22 && minor >= 13) || major >= 24 ? 0 : 1);' \
    >/dev/null 2>&1
}

if ! vesk_node_ok node && vesk_node_ok "$VESK_NODE_PREFIX/bin/node"; then
  export PATH="$VESK_NODE_PREFIX/bin:$PATH"
fi
