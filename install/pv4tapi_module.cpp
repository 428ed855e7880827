// Pv4Tapi: the installer support library.
