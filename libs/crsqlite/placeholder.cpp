// Built until the extension's own sources exist.
