# Reading the README's recipes, for the tests that run them as written.
# recipe README NAME prints the fenced block that follows the line
# "<!-- recipe: NAME ... -->".

recipe() {
  awk -v name="$2" '
    index($0, "<!-- recipe: " name " ") == 1 || $0 == "<!-- recipe: " name " -->" { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }
  ' "$1"
}

# Exit status that ctest reads as a skipped test.
SKIPPED=77

# Fails the test with a message.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
