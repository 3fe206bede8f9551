#version 440
// A picture's shape in one colour: every pixel is `color` at the picture's own alpha. The
// colour is taken as opaque; the item's opacity sets how strong the shape shows.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    fragColor = vec4(color.rgb, 1.0) * (texture(source, qt_TexCoord0).a * qt_Opacity);
}
