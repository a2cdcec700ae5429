// Until the song is embedded with the other assets, the slot holds no song.
extern "C" {
const unsigned char* module_mod = nullptr;
unsigned int module_mod_size = 0;
}
