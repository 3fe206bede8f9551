#version 440
// The lyrics fade in from transparent at the top and bottom edges: linearly over `fade` (a share
// of the height) at each edge.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float fade;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    float y = qt_TexCoord0.y;
    float a = fade > 0.0 ? clamp(min(y, 1.0 - y) / fade, 0.0, 1.0) : 1.0;
    fragColor = texture(source, qt_TexCoord0) * (a * qt_Opacity);
}
