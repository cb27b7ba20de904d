// Draws the visual scenes into a host element: WebGL shaders where the
// browser offers WebGL, the canvas 2D versions where it does not, where a
// shader fails to build, or while the GL context is lost.

import { SHADER_SCENES, VERTEX_SHADER } from './gpu-scenes.js';
import { drawCanvasScene } from './canvas-scenes.js';

const UNIFORMS = ['u_res', 'u_time', 'u_bass', 'u_mid', 'u_high', 'u_colA', 'u_colB', 'u_intensity', 'u_burst', 'u_blackout'];
// The 2D versions draw many shapes per frame; a capped size keeps them smooth
// on the machines that need them.
const MAX_CANVAS_2D_WIDTH = 960;

export class Renderer {
  constructor(host, { renderScale = 1, maxPixelRatio = 2, shaderScenes = SHADER_SCENES } = {}) {
    this.host = host;
    this.renderScale = renderScale;
    this.maxPixelRatio = maxPixelRatio;
    this.sources = new Map(shaderScenes.map((scene) => [scene.name, scene.fragment]));
    this.programs = new Map();
    this.failedScenes = new Set();
    this.glCanvas = this.createCanvas('gl');
    this.canvas2d = this.createCanvas('fallback');
    this.ctx2d = null;
    this.gl = null;
    this.contextLost = false;
    this.activeMode = null;
    this.frames = 0;
    try {
      this.gl = this.glCanvas.getContext('webgl', { antialias: false, alpha: false, powerPreference: 'high-performance' })
        || this.glCanvas.getContext('experimental-webgl');
    } catch {
      this.gl = null;
    }
    if (this.gl) this.setUpGl();
    this.glCanvas.addEventListener('webglcontextlost', (event) => {
      event.preventDefault();
      this.contextLost = true;
      this.programs.clear();
    });
    this.glCanvas.addEventListener('webglcontextrestored', () => {
      this.contextLost = false;
      this.setUpGl();
    });
    this.showMode(this.gl ? 'webgl' : '2d');
  }

  createCanvas(kind) {
    const canvas = document.createElement('canvas');
    canvas.className = `visuals-canvas visuals-${kind}`;
    this.host.appendChild(canvas);
    return canvas;
  }

  setUpGl() {
    const gl = this.gl;
    this.buffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    // One triangle that covers the whole viewport.
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    this.vertex = this.compile(gl.VERTEX_SHADER, VERTEX_SHADER);
    this.failedScenes.clear();
  }

  // Which drawing path the last frame took: 'webgl' or '2d'.
  get mode() {
    return this.activeMode;
  }

  get sceneNames() {
    return [...this.sources.keys()];
  }

  compile(type, source) {
    const gl = this.gl;
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      gl.deleteShader(shader);
      return null;
    }
    return shader;
  }

  // The linked program of a scene, built on first use; null when the scene
  // cannot run on this GPU (it is then drawn in 2D from now on).
  programFor(scene) {
    if (this.programs.has(scene)) return this.programs.get(scene);
    if (this.failedScenes.has(scene) || !this.vertex || !this.sources.has(scene)) return null;
    const gl = this.gl;
    const fragment = this.compile(gl.FRAGMENT_SHADER, this.sources.get(scene));
    let program = null;
    if (fragment) {
      program = gl.createProgram();
      gl.attachShader(program, this.vertex);
      gl.attachShader(program, fragment);
      gl.bindAttribLocation(program, 0, 'a_pos');
      gl.linkProgram(program);
      gl.deleteShader(fragment);
      if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
        gl.deleteProgram(program);
        program = null;
      }
    }
    if (!program) {
      if (!gl.isContextLost()) this.failedScenes.add(scene);
      return null;
    }
    const uniforms = Object.fromEntries(UNIFORMS.map((name) => [name, gl.getUniformLocation(program, name)]));
    const entry = { program, uniforms };
    this.programs.set(scene, entry);
    return entry;
  }

  // Builds the programs of the other scenes ahead of time, one at a time, so
  // that a scene change on stage never waits for a shader compiler.
  warmUp() {
    if (!this.gl) return;
    const pending = this.sceneNames.filter((scene) => !this.programs.has(scene));
    const next = () => {
      const scene = pending.shift();
      if (!scene || this.contextLost) return;
      this.programFor(scene);
      setTimeout(next, 40);
    };
    setTimeout(next, 200);
  }

  resize(canvas, maxWidth) {
    const ratio = Math.min(window.devicePixelRatio || 1, this.maxPixelRatio) * this.renderScale;
    let width = Math.max(1, Math.round(this.host.clientWidth * ratio));
    let height = Math.max(1, Math.round(this.host.clientHeight * ratio));
    if (maxWidth && width > maxWidth) {
      height = Math.max(1, Math.round(height * (maxWidth / width)));
      width = maxWidth;
    }
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    return [width, height];
  }

  showMode(mode) {
    if (mode === this.activeMode) return;
    this.activeMode = mode;
    this.glCanvas.hidden = mode !== 'webgl';
    this.canvas2d.hidden = mode !== '2d';
    this.host.dataset.renderMode = mode;
  }

  // Draws one frame of `look` at `time` seconds.
  render(look, time) {
    this.frames += 1;
    const entry = this.gl && !this.contextLost ? this.programFor(look.scene) : null;
    if (entry) {
      this.showMode('webgl');
      this.drawGl(entry, look, time);
    } else {
      this.showMode('2d');
      this.draw2d(look, time);
    }
  }

  drawGl({ program, uniforms }, look, time) {
    const gl = this.gl;
    const [width, height] = this.resize(this.glCanvas);
    gl.viewport(0, 0, width, height);
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.uniform2f(uniforms.u_res, width, height);
    gl.uniform1f(uniforms.u_time, time);
    gl.uniform1f(uniforms.u_bass, look.bass);
    gl.uniform1f(uniforms.u_mid, look.mid);
    gl.uniform1f(uniforms.u_high, look.high);
    gl.uniform3f(uniforms.u_colA, look.colorA[0] / 255, look.colorA[1] / 255, look.colorA[2] / 255);
    gl.uniform3f(uniforms.u_colB, look.colorB[0] / 255, look.colorB[1] / 255, look.colorB[2] / 255);
    gl.uniform1f(uniforms.u_intensity, look.intensity);
    gl.uniform1f(uniforms.u_burst, look.burst);
    gl.uniform1f(uniforms.u_blackout, look.blackout ? 1 : 0);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  draw2d(look, time) {
    if (!this.ctx2d) this.ctx2d = this.canvas2d.getContext('2d');
    if (!this.ctx2d) return;
    const [width, height] = this.resize(this.canvas2d, MAX_CANVAS_2D_WIDTH);
    drawCanvasScene(this.ctx2d, look.scene, width, height, look, time);
  }
}
