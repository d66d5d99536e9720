// The console's sound on the audio thread: the page posts each frame's
// samples (Float32, at the console's own rate); a ring buffer holds them and
// the output resamples them to the device's rate. When the buffer runs dry
// the output holds silence; when it holds too much (the page ran ahead) the
// oldest samples go.
class K7800Sound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.ring = new Float32Array(16384);
    this.read = 0;      // fractional read position
    this.write = 0;
    this.step = options.processorOptions.sourceRate / sampleRate;
    this.port.onmessage = (event) => this.take(event.data);
  }

  held() { return this.write - Math.floor(this.read); }

  take(samples) {
    const size = this.ring.length;
    for (let i = 0; i < samples.length; ++i) this.ring[(this.write + i) % size] = samples[i];
    this.write += samples.length;
    // More than a quarter second behind: start again close to the newest.
    const limit = Math.floor(this.step * sampleRate / 4);
    if (this.held() > limit) this.read = this.write - limit / 2;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const size = this.ring.length;
    for (let i = 0; i < out.length; ++i) {
      if (this.held() < 2) { out[i] = 0; continue; }
      const at = Math.floor(this.read);
      const frac = this.read - at;
      const a = this.ring[at % size], b = this.ring[(at + 1) % size];
      out[i] = a + (b - a) * frac;
      this.read += this.step;
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(out);
    return true;
  }
}

registerProcessor('k7800-sound', K7800Sound);
