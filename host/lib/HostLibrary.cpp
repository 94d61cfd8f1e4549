// The host library: its classes follow in this folder.
