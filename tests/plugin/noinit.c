/* A shared object without plugin_init. */
int plugin_version = 1;
