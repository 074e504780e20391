// Callback registration of the optional cycle-level modules (I/O bridge,
// trace input). Least stand-in until those modules are built:
// with none of them present, nothing registers.
void IOBridge_register_callbacks() {}
void Vorbel_register_callbacks() {}
