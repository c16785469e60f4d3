// Placeholder until the engine grows its first class.
