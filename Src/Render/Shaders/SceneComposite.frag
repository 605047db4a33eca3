#version 450
// The second subpass of the scene pass: the two translucency layers, read where they were
// drawn, laid over the opaque colour (blended with one, one minus source alpha). Built per
// sample for multisampled targets.

#ifdef KESTREL_PER_SAMPLE
layout(input_attachment_index = 0, set = 0, binding = 0) uniform subpassInputMS uTrans1;
layout(input_attachment_index = 1, set = 0, binding = 1) uniform subpassInputMS uTrans2;
#else
layout(input_attachment_index = 0, set = 0, binding = 0) uniform subpassInput uTrans1;
layout(input_attachment_index = 1, set = 0, binding = 1) uniform subpassInput uTrans2;
#endif

layout(location = 0) out vec4 outColour;

void main()
{
#ifdef KESTREL_PER_SAMPLE
  vec4 t1 = subpassLoad(uTrans1, gl_SampleID);
  vec4 t2 = subpassLoad(uTrans2, gl_SampleID);
#else
  vec4 t1 = subpassLoad(uTrans1);
  vec4 t2 = subpassLoad(uTrans2);
#endif
  // Where both layers cover the pixel they replace what is below together.
  if (t1.a * t2.a > 0.0)
  {
    outColour = vec4(mix(t1.rgb, t2.rgb, (t2.a + 1.0 - t1.a) * 0.5), 1.0);
    return;
  }
  vec4 t = t1.a > 0.0 ? t1 : t2;
  if (t.a <= 0.0)
    discard;
  outColour = vec4(t.rgb * t.a, t.a);
}
