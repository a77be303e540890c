// Embedded assets; the build replaces the placeholder with the centre picture's data URL.

/** The centre knob's round picture as a data URL. */
export const CENTER_PICTURE = '__VELVIK_CENTER_PICTURE__';
