// Callback registration of the trace input. Least stand-in until that
// module is built: nothing registers.
void Vorbel_register_callbacks() {}
