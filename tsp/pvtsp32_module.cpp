// PvTsp32: the TAPI service provider.
