// Placeholder until the audio library grows its first class.
